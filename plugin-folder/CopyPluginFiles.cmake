# Run at build time (cmake -P) to bring the plugin folder's data in line with
# the sources: SOURCE_DIR and PLUGIN_DIR are passed with -D.
#
# It runs on every build and compares contents, so a copy that was changed or
# removed by hand is restored as well as one whose source changed. Images/ and
# pi/ belong to this step alone, so files there that no longer have a source
# are removed: a renamed picture must not linger under its old name.

cmake_minimum_required(VERSION 3.25)

foreach(folder Images pi)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR}/${folder}
      ${SOURCE_DIR}/${folder}/*)
  if(EXISTS ${PLUGIN_DIR}/${folder})
    file(GLOB_RECURSE copies LIST_DIRECTORIES false RELATIVE ${PLUGIN_DIR}/${folder}
        ${PLUGIN_DIR}/${folder}/*)
    foreach(copy IN LISTS copies)
      if(NOT copy IN_LIST sources)
        file(REMOVE ${PLUGIN_DIR}/${folder}/${copy})
      endif()
    endforeach()
  endif()
  foreach(file IN LISTS sources)
    get_filename_component(parent ${PLUGIN_DIR}/${folder}/${file} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(COPY_FILE ${SOURCE_DIR}/${folder}/${file} ${PLUGIN_DIR}/${folder}/${file} ONLY_IF_DIFFERENT)
  endforeach()
endforeach()

file(COPY_FILE ${SOURCE_DIR}/manifest.json ${PLUGIN_DIR}/manifest.json ONLY_IF_DIFFERENT)
# Optional: a Linux host merges it over manifest.json. A copy whose source is
# gone must go too, or such a host would go on reading it.
if(EXISTS ${SOURCE_DIR}/manifest.linux.json)
  file(COPY_FILE ${SOURCE_DIR}/manifest.linux.json ${PLUGIN_DIR}/manifest.linux.json
      ONLY_IF_DIFFERENT)
else()
  file(REMOVE ${PLUGIN_DIR}/manifest.linux.json)
endif()
