# Fails when a C++ file of the project is not laid out as .clang-format says,
# naming each such file. `make format` rewrites them.
#     cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<checkout> -P CheckFormat.cmake
cmake_policy(SET CMP0007 NEW)
execute_process(COMMAND git ls-files -- *.cpp *.h
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE listed RESULT_VARIABLE listing)
if(NOT listing EQUAL 0)
  message(FATAL_ERROR "cannot list the project's files with git in ${SOURCE_DIR}")
endif()
string(REPLACE "\n" ";" files "${listed}")
list(FILTER files EXCLUDE REGEX "^$")
if(NOT files)
  message(FATAL_ERROR "git lists no C++ files in ${SOURCE_DIR}")
endif()

# One run over all files; its complaints name the files ("<file>:<line>:<column>: error: ...").
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE complaints)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n:]+:[0-9]+:[0-9]+: error" found "${complaints}")
  list(TRANSFORM found REPLACE ":[0-9]+:[0-9]+: error$" "")
  list(REMOVE_DUPLICATES found)
  if(NOT found)
    message(FATAL_ERROR "${CLANG_FORMAT} failed (${status}):\n${complaints}")
  endif()
  list(JOIN found "\n  " named)
  message(FATAL_ERROR "not formatted (run `make format`):\n  ${named}")
endif()
list(LENGTH files count)
message(STATUS "${count} C++ files formatted")
