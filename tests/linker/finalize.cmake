# Engine binaries made by the binary emitter's finalize step, each read back
# by the stand-in engine's reader.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/binary_finalize_test.cpp)
target_link_libraries(linker_tests PRIVATE engine_binary_reader qnt_testkit)
