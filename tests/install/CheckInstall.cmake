# Installs a build into a fresh DESTDIR and checks what arrived there: exactly the files of the
# expected list, and every desktop entry's program and icon, and every AppStream file's desktop
# entry, among them.
#
#   cmake -DBUILD=<build folder> -DSTAGE=<DESTDIR> -DEXPECTED=<list> -P CheckInstall.cmake
set(prefix /usr)
file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD}
          --prefix ${prefix}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
file(STRINGS "${EXPECTED}" lines REGEX "^[^#]")
set(expected "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line)
    list(APPEND expected "usr/${line}")
  endif()
endforeach()

set(missing ${expected})
list(REMOVE_ITEM missing ${installed})
set(unexpected ${installed})
list(REMOVE_ITEM unexpected ${expected})
set(problems "")
foreach(file IN LISTS missing)
  string(APPEND problems "\n  missing: ${file}")
endforeach()
foreach(file IN LISTS unexpected)
  string(APPEND problems "\n  not in the list: ${file}")
endforeach()

file(GLOB entries "${STAGE}${prefix}/share/applications/*.desktop")
foreach(entry IN LISTS entries)
  get_filename_component(entry_name "${entry}" NAME)
  file(STRINGS "${entry}" exec REGEX "^Exec=")
  string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" program "${exec}")
  if(NOT EXISTS "${STAGE}${prefix}/bin/${program}")
    string(APPEND problems "\n  ${entry_name} starts '${program}', which is not in bin")
  endif()
  file(STRINGS "${entry}" icon REGEX "^Icon=")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  if(NOT EXISTS "${STAGE}${prefix}/share/icons/hicolor/scalable/apps/${icon}.svg")
    string(APPEND problems "\n  ${entry_name} names the icon '${icon}', which is not installed")
  endif()
endforeach()

file(GLOB descriptions "${STAGE}${prefix}/share/metainfo/*.metainfo.xml")
foreach(description IN LISTS descriptions)
  file(READ "${description}" text)
  string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]*)</launchable>" launchable "${text}")
  if(NOT EXISTS "${STAGE}${prefix}/share/applications/${CMAKE_MATCH_1}")
    get_filename_component(description_name "${description}" NAME)
    string(APPEND problems
           "\n  ${description_name} launches '${CMAKE_MATCH_1}', which is not installed")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "The installed files differ from ${EXPECTED}:${problems}")
endif()
list(LENGTH installed count)
message(STATUS "${count} files installed as listed")
