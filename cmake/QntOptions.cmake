# Project-wide compiler settings: warnings, sanitizers, and the helper that
# every library and test target uses so they all get the same flags.

add_library(qnt_flags INTERFACE)
target_include_directories(qnt_flags INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(qnt_flags INTERFACE -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 reports impossible overlaps inside std::string concatenation at
  # -O2 and above (a known false positive of its -Wrestrict).
  target_compile_options(qnt_flags INTERFACE -Wno-restrict)
endif()
if(QNT_WERROR)
  target_compile_options(qnt_flags INTERFACE -Werror)
endif()

if(QNT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
if(QNT_FUZZ)
  # Libraries linked into the fuzzers are instrumented for coverage too; the
  # test and benchmark folders take the flag off again (qnt_no_fuzz_coverage),
  # so with QNT_SANITIZE one clang build serves the tests and the fuzzers.
  add_compile_options(-fsanitize=fuzzer-no-link -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QNT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Programs load faster without position-independent code: a large
# sanitizer-instrumented test program otherwise spends most of its start-up
# applying millions of relative relocations, once per test process. The
# libraries stay position-independent for the shared plug-in.
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
# lld links the large test programs several times faster than ld.bfd.
find_program(QNT_LLD ld.lld)
if(QNT_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Called in a folder of programs (tests, benchmarks) that are no fuzz
# targets: their own code needs no coverage counters.
macro(qnt_no_fuzz_coverage)
  if(QNT_FUZZ)
    get_directory_property(_qnt_options COMPILE_OPTIONS)
    list(REMOVE_ITEM _qnt_options -fsanitize=fuzzer-no-link)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_qnt_options}")
  endif()
endmacro()

# qnt_add_test_suites(target LABEL label)
# Registers a GoogleTest program with CTest, one CTest test per GoogleTest
# suite: the suite's tests share one process (a test program's start-up
# under the sanitizers costs more than most of its tests), and each writes
# its results as XML into test-results/, which scripts/test counts. The
# suites are listed when the program is built.
function(qnt_add_test_suites target)
  cmake_parse_arguments(D "" "LABEL" "" ${ARGN})
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D TEST_TARGET=${target}
      -D TEST_LABEL=${D_LABEL} -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
      -D RESULTS_DIR=${CMAKE_BINARY_DIR}/test-results -D CTEST_FILE=${ctest_file}
      -P ${CMAKE_SOURCE_DIR}/cmake/QntTestSuitesAdd.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${ctest_file}\")\n  include(\"${ctest_file}\")\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# qnt_add_test(NAME name LABEL label SOURCES ... LIBS ...)
# One GoogleTest executable per subsystem, registered with CTest.
function(qnt_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qnt_flags GTest::gtest GTest::gtest_main GTest::gmock)
  qnt_add_test_suites(${T_NAME} LABEL ${T_LABEL})
endfunction()
