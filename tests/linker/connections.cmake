# Emit-time connections, the build driver and the session build, checked
# against the stand-in engine's readers.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/binary_emitter_connections_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/build_driver_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_build_test.cpp)
target_link_libraries(linker_tests PRIVATE qnt_testkit engine_binary_reader)
