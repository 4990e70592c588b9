# Run by `make package` (cmake -P, with PLUGIN_DIR and PACKAGE given with -D):
# writes the package a host installs, a zip file that holds the plugin folder
# itself, net.nimbrel.vorlane.sdPlugin/, with the programs for every platform
# the manifest names.
cmake_minimum_required(VERSION 3.25)

# Every program a host may start: the ones manifest.json names, and the one
# manifest.linux.json names for a Linux host.
foreach(manifestFile manifest.json manifest.linux.json)
  if(NOT EXISTS ${PLUGIN_DIR}/${manifestFile})
    continue()
  endif()
  file(READ ${PLUGIN_DIR}/${manifestFile} manifest)
  foreach(key CodePath CodePathLin CodePathWin)
    string(JSON program ERROR_VARIABLE missing GET "${manifest}" ${key})
    if(missing)
      continue()
    endif()
    if(NOT EXISTS ${PLUGIN_DIR}/${program})
      message(FATAL_ERROR "${PLUGIN_DIR}/${program} (${key} in ${manifestFile}) is missing: build "
                          "the release and the windows presets first, as make package does")
    endif()
  endforeach()
endforeach()

get_filename_component(parent ${PLUGIN_DIR} DIRECTORY)
get_filename_component(folder ${PLUGIN_DIR} NAME)
file(REMOVE ${PACKAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${PACKAGE} --format=zip ${folder}
    WORKING_DIRECTORY ${parent} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${PACKAGE})
  message(FATAL_ERROR "cannot write ${PACKAGE}")
endif()
message(STATUS "Wrote ${PACKAGE}")
