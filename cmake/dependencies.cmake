# Third-party libraries. Natively they come from Debian's -dev packages; for
# the Windows build from mingw-w64's zlib and the prefix that
# scripts/windows-deps cross-builds (NIMBET_DEPS_PREFIX, see the toolchain).

find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)

find_path(WEBP_INCLUDE_DIR webp/decode.h REQUIRED)
find_library(WEBP_LIBRARY webp REQUIRED)
add_library(nimbet::webp INTERFACE IMPORTED)
target_include_directories(nimbet::webp INTERFACE ${WEBP_INCLUDE_DIR})
target_link_libraries(nimbet::webp INTERFACE ${WEBP_LIBRARY})
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(nimbet::webp INTERFACE Threads::Threads)
endif()

find_path(LIBZIP_INCLUDE_DIR zip.h REQUIRED)
find_library(LIBZIP_LIBRARY zip REQUIRED)
add_library(nimbet::zip INTERFACE IMPORTED)
target_include_directories(nimbet::zip INTERFACE ${LIBZIP_INCLUDE_DIR})
target_link_libraries(nimbet::zip INTERFACE ${LIBZIP_LIBRARY} ZLIB::ZLIB)
if(WIN32)
  # bcrypt.dll through its delay-load library, as the player links it.
  target_link_libraries(nimbet::zip INTERFACE advapi32 ${NIMBET_DELAYED_DLLS})
endif()

# Unicode's simple case mapping (the order of the library's pets) from
# utf8proc's tables, so that both builds lower-case every name alike.
find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
find_library(UTF8PROC_LIBRARY utf8proc REQUIRED)
add_library(nimbet::utf8proc INTERFACE IMPORTED)
target_include_directories(nimbet::utf8proc INTERFACE ${UTF8PROC_INCLUDE_DIR})
target_link_libraries(nimbet::utf8proc INTERFACE ${UTF8PROC_LIBRARY})
if(WIN32)
  # The cross-built library is static; its header would declare DLL imports.
  target_compile_definitions(nimbet::utf8proc INTERFACE UTF8PROC_STATIC)
endif()

# nlohmann/json is header-only; the cross build takes the copy in the deps
# prefix, so that it never sees the host's C library headers.
find_path(NLOHMANN_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
add_library(nimbet::json INTERFACE IMPORTED)
target_include_directories(nimbet::json SYSTEM INTERFACE ${NLOHMANN_INCLUDE_DIR})

# SHA-256 and random: CNG on Windows, libcrypto natively.
if(NOT WIN32)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()

# HTTP: WinHTTP on Windows, libcurl natively.
if(NOT WIN32)
  find_package(CURL REQUIRED)
endif()

# The local account service (tools/devservice) is built natively with
# Debian's cpp-httplib, which ships as a header and a shared library.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
