# Node payloads: pixel data with its format conversions, encoded images and
# element arrays, written into the engine binary at layout.
target_sources(linker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/half_float.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_data_payload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoded_image_payload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/element_array_payload.cpp)
