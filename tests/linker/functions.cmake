# Function graph decoding and function bytecode.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/function_graph_test.cpp)
target_link_libraries(linker_tests PRIVATE qnt_testkit)
