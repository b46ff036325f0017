# Emit-time connections and derived outputs, the emitter's layout table, the
# build driver and the session build with its cache map.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/binary_emitter_connections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/binary_emitter_layout_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/build_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_session_build.cpp)
