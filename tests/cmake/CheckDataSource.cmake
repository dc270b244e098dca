# Runs the configure-time check of a data source: cmake -DVALUE=<data source> -P <this file>.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/StoredLayout.cmake)
recordcopy_check_data_source("${VALUE}")
message(STATUS "accepted")
