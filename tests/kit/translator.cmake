# Writers of node headers, node bodies and the data-chunk records they use.
target_sources(qnt_testkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/node_body_writer.cpp)
