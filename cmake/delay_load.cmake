# Import libraries that load their DLL at the first call rather than at the
# program's start (the linker's delay-load import). Under Wine each of the
# player's network, cryptography, COM and common-control DLLs adds tens of
# milliseconds before main, for work that comes, if at all, after the pet is
# on the screen.
#
# nimbet_delay_import_libraries(OUT dll...) sets OUT to the libraries to link
# in place of the DLLs' own import libraries (and the loader helper). Each is
# made at configure time from the toolchain's import library: every function
# it names, by name.
function(nimbet_delay_import_libraries out)
  set(folder "${CMAKE_BINARY_DIR}/delay-import")
  file(MAKE_DIRECTORY "${folder}")
  set(libraries)
  foreach(dll IN LISTS ARGN)
    find_library(NIMBET_IMPORT_LIBRARY_${dll} NAMES ${dll} REQUIRED NO_CACHE)
    execute_process(COMMAND "${CMAKE_NM}" --defined-only "${NIMBET_IMPORT_LIBRARY_${dll}}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      message(FATAL_ERROR "${CMAKE_NM} cannot read ${NIMBET_IMPORT_LIBRARY_${dll}}")
    endif()
    string(REGEX MATCHALL "[ \t]I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE "^[ \t]I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(SORT imports)
    list(JOIN imports "\n" exports)
    file(WRITE "${folder}/${dll}.def" "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND "${CMAKE_DLLTOOL}" --input-def "${folder}/${dll}.def" --dllname ${dll}.dll
                            --output-delaylib "${folder}/lib${dll}_delayed.a"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${CMAKE_DLLTOOL} cannot make the delay-load library of ${dll}")
    endif()
    list(APPEND libraries "${folder}/lib${dll}_delayed.a")
  endforeach()
  list(APPEND libraries delayimp)
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()
