# The sources of recordcopy-data-source (DataSourceCheck.cpp): the table of engines' addressing
# half, which needs the engines' headers and the libraries their address checks use, and nothing
# of the engines themselves. Read by src/engine/CMakeLists.txt, which builds the tool for the
# scripts, and by cmake/StoredLayout.cmake, which builds it at configure time for the check of
# RECORDCOPY_DATA_SOURCE. An engine adds its addressing file here.
set(RECORDCOPY_DATA_SOURCE_CHECK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DataSourceCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineAddressings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialect/StatementText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mariadb/MariaDbAddress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/postgresql/PostgresAddress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqlite/SqliteAddress.cpp
)
# Headers the tool's build depends on, so that the configure step rebuilds it when they change.
set(RECORDCOPY_DATA_SOURCE_CHECK_HEADERS
  ${CMAKE_CURRENT_LIST_DIR}/EngineDescriptor.h
  ${CMAKE_CURRENT_LIST_DIR}/EngineTable.h
  ${CMAKE_CURRENT_LIST_DIR}/AsciiCase.h
  ${CMAKE_CURRENT_LIST_DIR}/Exception.h
  ${CMAKE_CURRENT_LIST_DIR}/dialect/StatementText.h
  ${CMAKE_CURRENT_LIST_DIR}/mariadb/MariaDbAddress.h
  ${CMAKE_CURRENT_LIST_DIR}/postgresql/PostgresAddress.h
  ${CMAKE_CURRENT_LIST_DIR}/postgresql/LibpqHandles.h
)
set(RECORDCOPY_DATA_SOURCE_CHECK_PACKAGES PostgreSQL)
set(RECORDCOPY_DATA_SOURCE_CHECK_LIBRARIES PostgreSQL::PostgreSQL)
