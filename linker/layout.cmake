# The layout table, the cache map and the linker's version record.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cache_map_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linker_version.cpp)
