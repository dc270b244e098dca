set(RECORDCOPY_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
include(${RECORDCOPY_CMAKE_DIR}/../src/engine/DataSourceCheck.cmake)

# recordcopy_data_source_check(<variable>)
#
# Sets <variable> to recordcopy-data-source (src/engine/DataSourceCheck.cpp), what the table of
# engines makes of a data source, building it in the build folder when it is missing or older
# than its sources: the configuration checks a data source by the engines' own reading of it.
function(recordcopy_data_source_check variable)
  set(checker "${CMAKE_BINARY_DIR}/CMakeFiles/recordcopy-data-source")
  set(stale FALSE)
  foreach(file IN LISTS RECORDCOPY_DATA_SOURCE_CHECK_SOURCES RECORDCOPY_DATA_SOURCE_CHECK_HEADERS)
    if("${file}" IS_NEWER_THAN "${checker}")
      set(stale TRUE)
    endif()
  endforeach()
  if(stale)
    foreach(package IN LISTS RECORDCOPY_DATA_SOURCE_CHECK_PACKAGES)
      if(NOT ${package}_FOUND)
        find_package(${package} REQUIRED)
      endif()
    endforeach()
    try_compile(built "${CMAKE_BINARY_DIR}/CMakeFiles/recordcopy-data-source-build"
      SOURCES ${RECORDCOPY_DATA_SOURCE_CHECK_SOURCES}
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${RECORDCOPY_CMAKE_DIR}/../src"
      LINK_LIBRARIES ${RECORDCOPY_DATA_SOURCE_CHECK_LIBRARIES}
      CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
      OUTPUT_VARIABLE log
      COPY_FILE "${checker}")
    file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/CMakeFiles/recordcopy-data-source-build")
    if(NOT built)
      set(${variable} "" PARENT_SCOPE)
      message(WARNING "The check of data sources cannot be built:\n${log}")
      return()
    endif()
  endif()
  set(${variable} "${checker}" PARENT_SCOPE)
endfunction()

# recordcopy_check_data_source(<value>)
#
# Stops the configuration unless the engine that serves <value> can use it: a full path for the
# file engine, a postgresql:// (postgres://) URI that libpq reads and that gives no password, in
# any spelling libpq decodes, for the server (the engines refuse the same when they connect). A
# refused data source is removed from the cache first, so that the build folder does not keep
# it, and no message shows it: it may hold the very password it refuses.
function(recordcopy_check_data_source data_source)
  recordcopy_data_source_check(checker)
  if(NOT checker)
    unset(RECORDCOPY_DATA_SOURCE CACHE)
    message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE cannot be checked, so it is not kept; see the "
                        "warning above")
  endif()
  # In the environment, not on the command line, which every user of the machine can read.
  set(ENV{RECORDCOPY_DATA_SOURCE} "${data_source}")
  execute_process(COMMAND "${checker}" RESULT_VARIABLE verdict OUTPUT_QUIET
                  ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE)
  unset(ENV{RECORDCOPY_DATA_SOURCE})
  if(verdict EQUAL 2)
    unset(RECORDCOPY_DATA_SOURCE CACHE)  # nor does the build folder keep it
    message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE carries a password, which would be stored in "
                        "the program in the clear. ${why}")
  elseif(NOT verdict EQUAL 0)
    # The engine cannot use it, so what it holds is not known: it goes as well.
    unset(RECORDCOPY_DATA_SOURCE CACHE)
    message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE is refused. ${why}")
  endif()
endfunction()

# recordcopy_stored_layout(<layout file> <generated .cpp> <function name> <data source> <binder>)
#
# Compiles a stored window layout into the program: the layout's bytes (Windows-1251, kept as
# they are) with its connection string's Data Source set to <data source>, as a function that
# returns them. The data source is checked here, at configure time; the binding itself is a
# build step run by <binder> (the target recordcopy_bind_layout), the very encoder the tests read
# back, again whenever the layout, the data source or the binder changes.
function(recordcopy_stored_layout layout output function data_source binder)
  recordcopy_check_data_source("${data_source}")
  # In a file, not on the binder's command line, which every user of the machine can read.
  file(WRITE "${output}.data-source.new" "${data_source}")
  file(COPY_FILE "${output}.data-source.new" "${output}.data-source" ONLY_IF_DIFFERENT)
  file(REMOVE "${output}.data-source.new")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${binder} "${layout}" "${output}" ${function} "${output}.data-source"
    DEPENDS "${layout}" "${output}.data-source" ${binder}
    COMMENT "Binding ${layout} to its database"
    VERBATIM)
endfunction()
