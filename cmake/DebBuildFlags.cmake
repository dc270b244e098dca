# The compiler and linker flags Debian builds its own packages with, every hardening feature on
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all), as dpkg-buildflags gives them here: the stack
# protector, fortified C library calls (_FORTIFY_SOURCE), a read-only relocation table bound at
# start (relro, now), and the rest that dpkg's version knows. Added to every target after the build
# type's flags. The build type keeps deciding optimisation and debugging information, so the
# flags' own -O and -g are left out; _FORTIFY_SOURCE works only in optimised code, so a Debug
# build with these flags is compiled with -Og, the level GCC meant for debugging.
function(recordcopy_deb_build_flags name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            dpkg-buildflags --get ${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}  # whose path -ffile-prefix-map takes out
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "RECORDCOPY_DEB_BUILD_FLAGS: dpkg-buildflags --get ${name} failed "
                        "(${result}); it comes with dpkg-dev")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O|g)")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

recordcopy_deb_build_flags(CPPFLAGS cppflags)
recordcopy_deb_build_flags(CFLAGS cflags)
recordcopy_deb_build_flags(CXXFLAGS cxxflags)
recordcopy_deb_build_flags(LDFLAGS ldflags)
list(JOIN cppflags " " shown)
list(JOIN cxxflags " " shown_cxx)
list(JOIN ldflags " " shown_ld)
message(STATUS "Debian's build flags: ${shown} ${shown_cxx}; linking: ${shown_ld}")
list(TRANSFORM cflags PREPEND "$<$<COMPILE_LANGUAGE:C>:")
list(TRANSFORM cflags APPEND ">")
list(TRANSFORM cxxflags PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
list(TRANSFORM cxxflags APPEND ">")
add_compile_options(${cppflags} ${cflags} ${cxxflags} "$<$<CONFIG:Debug>:-Og>")
add_link_options(${ldflags})
