# Writer of serialized function graphs and an interpreter of function bytecode.
target_sources(qnt_testkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bytecode_interpreter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_graph_writer.cpp)
