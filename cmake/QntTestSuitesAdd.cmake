# Run after a test program is built (cmake -P): lists its GoogleTest suites
# and writes a CTest file with one test per suite, which runs the suite's
# tests in one process (--gtest_filter=Suite.*) and writes their results as
# XML into RESULTS_DIR. Inputs: TEST_EXECUTABLE, TEST_TARGET, TEST_LABEL,
# WORKING_DIR, RESULTS_DIR, CTEST_FILE.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 60
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
endif()

set(script "")
string(REPLACE "\n" ";" lines "${output}")
foreach(line IN LISTS lines)
  # A suite's line starts at the first column and ends its name with a dot;
  # its tests follow, indented.
  if(line MATCHES "^([^ \t#][^ \t]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" file_name "${TEST_TARGET}.${suite}")
    set(name "${TEST_TARGET}:${suite}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==]"
      " [==[--gtest_output=xml:${RESULTS_DIR}/${file_name}.xml]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
      " LABELS [==[${TEST_LABEL}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
