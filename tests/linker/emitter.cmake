# The binary emitter, the function code cache and the function hand-off.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/binary_emitter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_hand_off_test.cpp)
target_link_libraries(linker_tests PRIVATE qnt_testkit)
