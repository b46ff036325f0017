# Linker front end: platforms, the assembly reader, the workspace with its
# uid handling and requests, sessions with their sources and the package
# archive view, and the flat interface.
find_package(LibArchive REQUIRED)

set(linker_front_end_sources
  ${CMAKE_CURRENT_LIST_DIR}/archive_cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assembly_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assembly_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_workspace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linker_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_stream_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_archive.cpp)
target_sources(linker PRIVATE ${linker_front_end_sources})
target_link_libraries(linker PUBLIC LibArchive::LibArchive)
