# What scripts/package.sh needs to know about this build, in
# <build>/recordcopy-package.txt: one key=value a line, read without the shell evaluating it.

# Who answers for the package: by default whoever DEBFULLNAME and DEBEMAIL name (Debian's usual
# way of saying who packages), else a placeholder that whoever hands the package out replaces.
if(DEFINED ENV{DEBEMAIL})
  set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  string(STRIP "${maintainer}" maintainer)
else()
  set(maintainer "recordcopy maintainers <recordcopy@example.org>")
endif()
set(RECORDCOPY_PACKAGE_MAINTAINER "${maintainer}"
    CACHE STRING "The Maintainer of the Debian package: Name <address>")

file(WRITE ${CMAKE_BINARY_DIR}/recordcopy-package.txt
"name=${PROJECT_NAME}
version=${PROJECT_VERSION}
maintainer=${RECORDCOPY_PACKAGE_MAINTAINER}
data_source=${RECORDCOPY_DATA_SOURCE}
build_dir=${CMAKE_BINARY_DIR}
source_dir=${PROJECT_SOURCE_DIR}
")
