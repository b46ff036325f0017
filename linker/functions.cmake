# Function graphs and their bytecode compiler.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/function_graph.cpp)
