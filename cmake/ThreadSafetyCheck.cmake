# Compiles sources with clang's thread-safety analysis, its warnings as errors: every member
# marked GUARDED_BY is touched only with its lock held, every function marked REQUIRES is
# called only with its lock held, and the locks are taken in the order ACQUIRED_BEFORE states
# (locks/Mutex.h). Nothing is built (-fsyntax-only), so it costs the parse alone, whichever
# compiler the build itself uses.
#
#     cmake -DCLANG=<clang++> -DSOURCE_DIR=<checkout> -DSOURCES=<files> -DINCLUDES=<folders>
#           [-DDROP=<text> -DEXPECT=<regex> -DWORK_DIR=<folder>] -P ThreadSafetyCheck.cmake
#
# SOURCES and INCLUDES are relative to SOURCE_DIR, separated by ";". With DROP, the one source
# is compiled with the first line that holds DROP taken out (a lock, say) and the check must
# then fail with a complaint matching EXPECT: a check that cannot fail checks nothing.
cmake_policy(SET CMP0007 NEW)
foreach(required CLANG SOURCE_DIR SOURCES INCLUDES)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not given")
  endif()
endforeach()

set(flags -std=c++17 -fsyntax-only -Wthread-safety -Wthread-safety-beta -Werror
    -DASIO_STANDALONE)
foreach(folder ${INCLUDES})
  list(APPEND flags -I${SOURCE_DIR}/${folder})
endforeach()

if(NOT DEFINED DROP)
  set(failed)
  foreach(source ${SOURCES})
    execute_process(COMMAND ${CLANG} ${flags} ${SOURCE_DIR}/${source}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      list(APPEND failed "${source}:\n${output}")
    endif()
  endforeach()
  if(failed)
    list(JOIN failed "\n" complaints)
    message(FATAL_ERROR "thread-safety analysis failed:\n${complaints}")
  endif()
  list(LENGTH SOURCES count)
  message(STATUS "${count} files pass the thread-safety analysis")
  return()
endif()

# The source with one line less, written to WORK_DIR and compiled with its own folder on the
# include path, so that its includes resolve as they do where it stands.
list(LENGTH SOURCES count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "DROP takes one source, not ${count}")
endif()
file(READ ${SOURCE_DIR}/${SOURCES} text)
string(FIND "${text}" "${DROP}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCES} holds no \"${DROP}\" to take out")
endif()
string(SUBSTRING "${text}" 0 ${at} before)
string(LENGTH "${DROP}" length)
math(EXPR after "${at} + ${length}")
string(SUBSTRING "${text}" ${after} -1 rest)
get_filename_component(folder ${SOURCE_DIR}/${SOURCES} DIRECTORY)
get_filename_component(name ${SOURCES} NAME)
set(mutant ${WORK_DIR}/${name})
file(WRITE ${mutant} "${before}${rest}")
execute_process(COMMAND ${CLANG} ${flags} -I${folder} ${mutant}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE ${mutant})
if(status EQUAL 0)
  message(FATAL_ERROR "${SOURCES} without \"${DROP}\" passes the analysis: it checks nothing")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "${SOURCES} without \"${DROP}\" fails, but not as expected "
                      "(${EXPECT}):\n${output}")
endif()
string(REGEX MATCH "[^\n]*${EXPECT}[^\n]*" complaint "${output}")
message(STATUS "without \"${DROP}\": ${complaint}")
