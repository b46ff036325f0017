# Function graphs, the per-node emitter context and the bytecode compiler.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/function_graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_bytecode_generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usage_recorder.cpp)
