# Node translator and operation trees: every node of an assembly becomes an
# engine node block.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/node_translator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_translator_kinds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_translator_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operation_tree.cpp)
