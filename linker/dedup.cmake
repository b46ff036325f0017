# Duplicate elimination: shares equal image blocks and merges equal nodes
# before the engine binary is laid out.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_eliminator.cpp)
