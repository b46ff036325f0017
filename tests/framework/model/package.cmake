# Tests of the package description: description XML, presets, package
# reading and link data (pushed into real link sessions through a stand-in
# relink context).
target_sources(model_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/description_xml_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_data_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_desc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_xml_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_record_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/relink_context_double.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_nesting_guard_test.cpp)
target_link_libraries(model_tests PRIVATE qnt_testkit)
