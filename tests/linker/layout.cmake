# The layout table, the cache map and the linker's version record, checked
# against the stand-in engine's readers.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cache_map_writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linker_version_test.cpp)
target_link_libraries(linker_tests PRIVATE engine_binary_reader)
