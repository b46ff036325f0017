# The binary emitter's finalize step: node numbering, input slot packing,
# the engine binary's root block, layout and fix-up resolution.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/binary_emitter_finalize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_slot_packing.cpp)
