target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/half_float_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_conversion_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_payload_test.cpp)
