# Configures the project in a scratch build folder bound to a data source, as a user would, and
# then looks for a password in every file the configuration left there:
#
#   cmake -DSOURCE=<project> -DSCRATCH=<folder> -DGENERATOR=<generator> -DVALUE=<data source>
#         [-DSECRETS=<form>,<form>...] -P ConfigureWithDataSource.cmake
#
# Prints CMake's own output, then "accepted" when the configuration succeeded, and "shows the
# password" for each file that holds one of SECRETS (the password as written and as decoded).
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}" -G "${GENERATOR}"
          -DBUILD_TESTING=OFF "-DRECORDCOPY_DATA_SOURCE=${VALUE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
  message("accepted")
endif()
if(NOT EXISTS "${SCRATCH}/CMakeCache.txt")
  message("the configuration wrote no cache, so nothing was checked")
endif()
string(REPLACE "," ";" secrets "${SECRETS}")
file(GLOB_RECURSE files LIST_DIRECTORIES false "${SCRATCH}/*")
foreach(file IN LISTS files)
  foreach(secret IN LISTS secrets)
    # Text lines only, so that binary files are searched as well.
    file(STRINGS "${file}" found REGEX "${secret}")
    if(found)
      message("${file} shows the password")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
