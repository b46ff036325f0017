# Node translator and operation trees.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/node_translator_test.cpp)
target_link_libraries(linker_tests PRIVATE qnt_testkit)
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/operation_tree_test.cpp)
