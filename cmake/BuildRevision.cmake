# Writes the header OUTPUT with the build number (the commit count) and the
# commit id (40 lower-case hexadecimal digits) of the git repository at
# SOURCE_DIR, zeros when SOURCE_DIR is no repository or git is missing.
# Run at every build, so the About dialog names the revision built rather
# than the one configured; the header is rewritten only when its text
# changes, so an unchanged revision recompiles nothing.
#   cmake -DSOURCE_DIR=<dir> -DOUTPUT=<header> -P BuildRevision.cmake
if(NOT SOURCE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "BuildRevision.cmake needs SOURCE_DIR and OUTPUT")
endif()

set(build_number 0)
set(commit_id 0000000000000000000000000000000000000000)
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE head RESULT_VARIABLE headResult OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE count RESULT_VARIABLE countResult OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(headResult EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    string(LENGTH "${head}" headLength)
    if(headLength EQUAL 40)
      set(commit_id ${head})
    endif()
  endif()
  if(countResult EQUAL 0 AND count MATCHES "^[0-9]+$")
    set(build_number ${count})
  endif()
endif()

set(text "// Written at build time by cmake/BuildRevision.cmake.\n#pragma once\n#define QNT_BUILD_NUMBER \"${build_number}\"\n#define QNT_COMMIT_ID \"${commit_id}\"\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
