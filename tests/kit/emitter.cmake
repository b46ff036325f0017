# A recording code-generation driver for tests of the function hand-off.
target_sources(qnt_testkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/recording_code_gen_driver.cpp)
