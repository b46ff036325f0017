# Assemblies of real engine nodes for whole-link tests, benchmarks and fuzz
# targets.
target_sources(qnt_testkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/engine_graph_writer.cpp)
