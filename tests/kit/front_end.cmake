# Writers of graph assemblies, description XML and .qntar archives.
find_package(LibArchive REQUIRED)
target_sources(qnt_testkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/assembly_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/little_endian_bytes.h
  ${CMAKE_CURRENT_LIST_DIR}/qntar_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_element.cpp)
target_link_libraries(qnt_testkit PUBLIC LibArchive::LibArchive)
