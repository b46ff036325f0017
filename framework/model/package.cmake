# The package description: reading packages and their description XML,
# channel usage tables, presets as XML, and link data.
target_sources(korvane_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/archive_contents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel_usage_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_element.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_data_stacking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/numerical_input_element.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_element.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_desc_reading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_desc_xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_format_policy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_nesting_guard.cpp)
# Package reading and link data go through the linker's flat interface.
target_link_libraries(korvane_model PUBLIC linker)
