# recordcopy_check_data_source(<value>)
#
# Stops the configuration unless <value> is a full path or a postgresql:// (postgres://) URI
# without a password.
function(recordcopy_check_data_source data_source)
  if(data_source MATCHES "^[Pp][Oo][Ss][Tt][Gg][Rr][Ee][Ss]([Qq][Ll])?://")
    # A server database. Its password never goes into the layout: libpq finds it in the
    # password file (~/.pgpass or PGPASSFILE) or a service file. Neither message shows the URI,
    # which may hold the very password it refuses.
    string(REGEX REPLACE "^[^:]*://" "" rest "${data_source}")
    string(REGEX REPLACE "[/?#].*$" "" authority "${rest}")
    if(authority MATCHES "^[^@]*:[^@]*@" OR data_source MATCHES "[?&][Pp][Aa][Ss][Ss][Ww][Oo][Rr][Dd](=|&|$)")
      unset(RECORDCOPY_DATA_SOURCE CACHE)  # nor does the build folder keep it
      message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE carries a password, which would be stored in "
                          "the program in the clear. Give the URI without it and keep the "
                          "password in ~/.pgpass (or the file PGPASSFILE names); see the README")
    endif()
  elseif(NOT IS_ABSOLUTE "${data_source}")
    message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE must be a full path or a postgresql:// URI, "
                        "not '${data_source}'")
  endif()
endfunction()

# recordcopy_stored_layout(<layout file> <generated .cpp> <function name> <data source>)
#
# Compiles a stored window layout into the program: the layout's bytes (Windows-1251, kept as
# they are) with "@RECORDCOPY_DATA_SOURCE@" replaced by the database path, as a function that
# returns them. Runs at configure time and again whenever the layout file changes.
function(recordcopy_stored_layout layout output function data_source)
  recordcopy_check_data_source("${data_source}")
  # The layout is Windows-1251 text; a path beyond ASCII would be read back as other characters.
  string(HEX "${data_source}" path_bytes)
  if(path_bytes MATCHES "^([0-9a-f][0-9a-f])*[89a-f]")
    message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE must be written in ASCII characters only, "
                        "not '${data_source}': move or link the database to such a path")
  endif()
  # Inside the connection string a value with ';' or '"' is quoted, its quotes doubled; inside
  # the layout's quoted string every single quote is doubled.
  set(value "${data_source}")
  if(value MATCHES "[;\"]" OR value MATCHES "^ " OR value MATCHES " $")
    string(REPLACE "\"" "\"\"" value "${value}")
    set(value "\"${value}\"")
  endif()
  string(REPLACE "'" "''" value "${value}")

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${layout}")
  file(READ "${layout}" bytes HEX)
  string(HEX "@RECORDCOPY_DATA_SOURCE@" placeholder)
  string(HEX "${value}" replacement)
  string(REPLACE "${placeholder}" "${replacement}" bytes "${bytes}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
  file(WRITE "${output}.new"
    "// Generated from ${layout}; do not edit.\n"
    "#include <string_view>\n\n"
    "namespace {\nconstexpr char kBytes[] = {\n    ${bytes}};\n}  // namespace\n\n"
    "std::string_view ${function}() { return {kBytes, sizeof kBytes}; }\n")
  file(COPY_FILE "${output}.new" "${output}" ONLY_IF_DIFFERENT)
  file(REMOVE "${output}.new")
endfunction()
