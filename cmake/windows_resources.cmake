# The resources of a Windows program: version information (the project's
# version), the icon and, for the player, its application manifest.
#
#   nimbet_windows_resources(TARGET NAME DESCRIPTION [MANIFEST])
#
# NAME is the file name without ".exe"; MANIFEST, when given, is a manifest
# template configured with the same version.
set(NIMBET_RES_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/res)
string(REPLACE "." "," NIMBET_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

function(nimbet_windows_resources target name description)
  set(NIMBET_INTERNAL_NAME ${name})
  set(NIMBET_FILE_DESCRIPTION ${description})
  set(NIMBET_ICON ${NIMBET_RES_DIR}/nimbet.ico)
  set(NIMBET_MANIFEST_LINE "")
  set(depends ${NIMBET_ICON})
  if(ARGC GREATER 3)
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
    configure_file(${ARGV3} ${manifest} @ONLY)
    set(NIMBET_MANIFEST_LINE "1 RT_MANIFEST \"${manifest}\"")
    list(APPEND depends ${manifest})
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  configure_file(${NIMBET_RES_DIR}/nimbet.rc.in ${rc} @ONLY)
  # windres reads the icon and the manifest by name: the build must know to
  # run it again when they change.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
