# The folders whose code ships in the plugin folder must not come to depend
# on the simulated Vorlane, which is a stand-in for testing and the demo. The
# simulator's headers are included by bare name, so neither a path in an
# include line nor the folder layout would show such a dependency: this check
# looks at what the shipped targets link and see, and at every include line.
function(vorlane_check_shipped_code)
  set(shipped_folders app automation bridge files host locks plugin text)
  set(stand_in ${PROJECT_SOURCE_DIR}/simulator)

  file(GLOB stand_in_headers RELATIVE ${stand_in} ${stand_in}/*.h)
  list(JOIN stand_in_headers "|" stand_in_names)
  string(REPLACE "." "\\." stand_in_names "${stand_in_names}")

  foreach(folder ${shipped_folders})
    set(dir ${PROJECT_SOURCE_DIR}/${folder})
    file(GLOB_RECURSE sources ${dir}/*.h ${dir}/*.cpp)
    foreach(source ${sources})
      file(STRINGS ${source} stand_in_includes
           REGEX "#include[ \t]*[\"<](.*/)?(${stand_in_names})[\">]")
      if(stand_in_includes)
        message(FATAL_ERROR "${source} includes the simulator: ${stand_in_includes}")
      endif()
    endforeach()

    get_property(subfolders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(each ${dir} ${subfolders})
      get_property(targets DIRECTORY ${each} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(target ${targets})
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES
                         INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
          get_target_property(values ${target} ${property})
          if(NOT values)
            continue()
          endif()
          foreach(value ${values})
            if(value MATCHES "^(vorlane_simulator|vorlane-sim)$" OR
               value MATCHES "^${stand_in}(/|$)")
              message(FATAL_ERROR "${target} (${folder}/) depends on the simulator: "
                                  "${property} holds ${value}")
            endif()
          endforeach()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()
