# Tests of duplicate elimination.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_eliminator_test.cpp)
