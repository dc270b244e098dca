set(RECORDCOPY_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# recordcopy_address_check(<variable>)
#
# Sets <variable> to the program that checks a server address by the engine's own reading
# (cmake/AddressCheck.cpp), building it in the build folder when it is missing or older than its
# sources. Needs libpq (find_package(PostgreSQL)).
function(recordcopy_address_check variable)
  set(source "${RECORDCOPY_CMAKE_DIR}/..")
  set(checker "${CMAKE_BINARY_DIR}/CMakeFiles/recordcopy-address-check")
  set(sources "${RECORDCOPY_CMAKE_DIR}/AddressCheck.cpp"
              "${source}/src/engine/postgresql/PostgresAddress.cpp")
  set(stale FALSE)
  foreach(file IN LISTS sources ITEMS "${source}/src/engine/postgresql/PostgresAddress.h"
          "${source}/src/engine/AsciiCase.h" "${source}/src/engine/Exception.h")
    if("${file}" IS_NEWER_THAN "${checker}")
      set(stale TRUE)
    endif()
  endforeach()
  if(stale)
    if(NOT TARGET PostgreSQL::PostgreSQL)
      find_package(PostgreSQL REQUIRED)
    endif()
    try_compile(built "${CMAKE_BINARY_DIR}/CMakeFiles/recordcopy-address-check-build"
      SOURCES ${sources}
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${source}/src"
      LINK_LIBRARIES PostgreSQL::PostgreSQL
      CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
      OUTPUT_VARIABLE log
      COPY_FILE "${checker}")
    file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/CMakeFiles/recordcopy-address-check-build")
    if(NOT built)
      set(${variable} "" PARENT_SCOPE)
      message(WARNING "The check of server addresses cannot be built:\n${log}")
      return()
    endif()
  endif()
  set(${variable} "${checker}" PARENT_SCOPE)
endfunction()

# recordcopy_check_data_source(<value>)
#
# Stops the configuration unless <value> is a full path or a postgresql:// (postgres://) URI
# that libpq reads and that gives no password, in any spelling libpq decodes (the engine refuses
# the same when it connects). A refused address is removed from the cache first, so that the
# build folder does not keep it, and no message shows it: it may hold the very password it
# refuses.
function(recordcopy_check_data_source data_source)
  if(data_source MATCHES "^[Pp][Oo][Ss][Tt][Gg][Rr][Ee][Ss]([Qq][Ll])?://")
    # A server database. Its password never goes into the layout: libpq finds it in the
    # password file (~/.pgpass or PGPASSFILE) or a service file.
    recordcopy_address_check(checker)
    if(NOT checker)
      unset(RECORDCOPY_DATA_SOURCE CACHE)
      message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE cannot be checked for a password, so it is "
                          "not kept; see the warning above")
    endif()
    # In the environment, not on the command line, which every user of the machine can read.
    set(ENV{RECORDCOPY_ADDRESS} "${data_source}")
    execute_process(COMMAND "${checker}" RESULT_VARIABLE verdict OUTPUT_VARIABLE why
                    ERROR_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE)
    unset(ENV{RECORDCOPY_ADDRESS})
    if(verdict EQUAL 2)
      unset(RECORDCOPY_DATA_SOURCE CACHE)  # nor does the build folder keep it
      message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE carries a password, which would be stored in "
                          "the program in the clear. Give the URI without it and keep the "
                          "password in ~/.pgpass (or the file PGPASSFILE names); see the README")
    elseif(NOT verdict EQUAL 0)
      # libpq cannot read it, so what it holds is not known: it goes as well.
      unset(RECORDCOPY_DATA_SOURCE CACHE)
      message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE is not a valid PostgreSQL address: ${why}")
    endif()
  elseif(NOT IS_ABSOLUTE "${data_source}")
    message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE must be a full path or a postgresql:// URI, "
                        "not '${data_source}'")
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
