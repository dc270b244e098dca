# recordcopy_stored_layout(<layout file> <generated .cpp> <function name> <data source>)
#
# Compiles a stored window layout into the program: the layout's bytes (Windows-1251, kept as
# they are) with "@RECORDCOPY_DATA_SOURCE@" replaced by the database path, as a function that
# returns them. Runs at configure time and again whenever the layout file changes.
function(recordcopy_stored_layout layout output function data_source)
  # A PostgreSQL address names a server's database; anything else must be a file's full path.
  if(NOT IS_ABSOLUTE "${data_source}" AND
     NOT data_source MATCHES "^[Pp][Oo][Ss][Tt][Gg][Rr][Ee][Ss]([Qq][Ll])?://")
    message(FATAL_ERROR "RECORDCOPY_DATA_SOURCE must be a full path or a PostgreSQL address "
                        "(postgresql://...), not '${data_source}'")
  endif()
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
