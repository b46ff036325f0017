# Linker back end: output image, hashing, constant pool and program tables.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/block_allocator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/constant_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_fixup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ir_program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_constant_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_schedule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symbol_table.cpp)
