# Tests of the package description: description XML, presets, package
# reading and link data.
target_sources(model_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/description_xml_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_xml_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_record_test.cpp)
