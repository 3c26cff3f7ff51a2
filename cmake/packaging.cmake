# Debian packaging: `make package` (the `package` target) builds one .deb that holds the
# three programs and their manual pages, under the generator's prefix /usr. The runtime
# library dependencies are not written here: dpkg-shlibdeps reads them off the programs.
set(PACKAGE_CONTACT "hostutils maintainers <hostutils@example.org>"
  CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hostutils)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "helper programs that a desktop host application starts")
set(CPACK_PACKAGE_DESCRIPTION
  "Three small command-line programs, each started as a child process for one job:\n\
appwarden inspects, quits, waits for and opens desktop agent applications and\n\
answers with one JSON line; ptyhost runs a program on a new pseudo-terminal\n\
driven by JSON control lines; swaprename atomically exchanges two directory\n\
entries or renames one onto a free name.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# `package_source` packs the sources without build trees and version-control data.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/\\\\.git$;/build/;/build-[^/]*/")

include(CPack)
