# Emit-time connections and derived outputs, the build driver and the
# session build with its cache map.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/binary_emitter_connections.cpp)
