# Tests of the linker back end: output image, hashing, constant pool and
# program tables.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/block_allocator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/constant_pool_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hashing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_block_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_buffer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_cursor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_fixup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_program_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_constant_rows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_schedule_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symbol_table_test.cpp)
