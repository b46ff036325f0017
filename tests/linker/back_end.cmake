# Tests of the linker back end: output image, hashing, constant pool and
# program tables.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/block_allocator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hashing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_block_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_buffer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_cursor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_fixup_test.cpp)
