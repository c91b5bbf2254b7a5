# Cross-compiling for 64-bit Windows with mingw-w64 (posix threads, so that
# std::thread and std::mutex work). NIMBET_DEPS_PREFIX names the folder of the
# cross-built static libraries (scripts/windows-deps prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

set(NIMBET_DEPS_PREFIX "" CACHE PATH "Prefix of the cross-built static libraries")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${NIMBET_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows-GNU resets the library suffixes to prefer import libraries; this is
# the one switch that makes FindZLIB take the static libz.a.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
