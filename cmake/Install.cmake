# What `cmake --install` puts where (GNUInstallDirs: bin, share/..., under the prefix; DESTDIR
# works), and the one target that builds all of it.
include(GNUInstallDirs)

# Everything the install rules copy that a build makes: scripts/package.sh builds this target
# rather than every test and benchmark.
add_custom_target(installed_files)

# recordcopy_install_program(<target> [MAN_PAGE <page>.<section>])
#
# Installs the program <target> into bin and its manual page into man<section>, and adds both to
# installed_files. Each program's own CMakeLists calls it for its target.
function(recordcopy_install_program target)
  cmake_parse_arguments(ARG "" "MAN_PAGE" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_dependencies(installed_files ${target})
  if(ARG_MAN_PAGE)
    get_filename_component(section "${ARG_MAN_PAGE}" LAST_EXT)
    string(SUBSTRING "${section}" 1 1 section)
    install(FILES ${ARG_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endfunction()

# recordcopy_install_project_docs()
#
# The README, every engine's notes on its quirks (as QUIRKS-<engine>.md) and the licence, in
# share/doc/recordcopy.
function(recordcopy_install_project_docs)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  file(GLOB notes RELATIVE ${PROJECT_SOURCE_DIR}/src/engine
       ${PROJECT_SOURCE_DIR}/src/engine/*/QUIRKS.md)
  foreach(note IN LISTS notes)
    get_filename_component(engine "${note}" DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/src/engine/${note} DESTINATION ${CMAKE_INSTALL_DOCDIR}
            RENAME QUIRKS-${engine}.md)
  endforeach()
endfunction()
