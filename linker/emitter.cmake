# The binary emitter, its function code cache and the hand-off of function
# programs to code generation.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/binary_emitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_gen_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_code_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_hand_off.cpp)
