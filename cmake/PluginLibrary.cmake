# The shared libraries of the plugin folder: libNAME.so beside the program on
# Linux, exporting what `version_script` lists; NAME.dll on Windows, exporting
# what the code tags with __declspec(dllexport), its import library kept out
# of the folder.
function(vorlane_plugin_library target version_script)
  if(WIN32)
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        RUNTIME_OUTPUT_DIRECTORY ${VORLANE_PLUGIN_DIR}
        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${version_script} -Wl,--no-undefined)
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${VORLANE_PLUGIN_DIR}
        LINK_DEPENDS ${version_script})
  endif()
endfunction()
