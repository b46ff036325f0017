# Tests of the linker front end: platforms, assembly reader, workspace,
# requests, sessions, package archives and the flat interface.
target_sources(linker_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/assembly_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_platform_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_requests_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_workspace_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_stream_source_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_archive_test.cpp)
target_link_libraries(linker_tests PRIVATE qnt_testkit)
