# Function graph decoding, the per-node context and function bytecode.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/function_graph_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_bytecode_generator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_context_test.cpp)
target_link_libraries(linker_tests PRIVATE qnt_testkit)
