# Debian packaging: `make package` (the `package` target) builds one .deb that holds the
# three programs, their compressed manual pages, the changelog and copyright notice
# Debian requires, and the reasoned lintian overrides, under the generator's prefix
# /usr. The runtime library dependencies are read off the programs by dpkg-shlibdeps.

# The maintainer is whoever builds the package, found the way Debian's own tools find
# it: PACKAGE_CONTACT when given, else DEBFULLNAME and DEBEMAIL, else the author of the
# commit being built. Nothing is made up: without any of them CPack refuses to build
# the package for want of a maintainer.
function(find_package_contact result)
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(${result} "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>" PARENT_SCOPE)
    return()
  endif()
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%an <%ae>"
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE author OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND author MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
      set(${result} "${author}" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${result} "" PARENT_SCOPE)
endfunction()

# Build trees configured before kept a made-up address in the cache; it is found afresh.
if(NOT PACKAGE_CONTACT OR PACKAGE_CONTACT MATCHES "@example\\.org>$")
  find_package_contact(found_contact)
  set(PACKAGE_CONTACT "${found_contact}"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"" FORCE)
endif()
string(REGEX REPLACE " *<.*$" "" PACKAGE_CONTACT_NAME "${PACKAGE_CONTACT}")

# The changelog and copyright notice that Debian requires in every package. Their date
# is SOURCE_DATE_EPOCH when given, else the time of the commit built, so that one
# commit always packages the same way.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    endif()
  endif()
endif()
string(TIMESTAMP PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP PACKAGE_YEAR "%Y" UTC)
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(cmake/debian/changelog.in ${debian_dir}/changelog @ONLY)
configure_file(cmake/debian/copyright.in ${debian_dir}/copyright @ONLY)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(OUTPUT ${debian_dir}/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c -f ${debian_dir}/changelog > ${debian_dir}/changelog.gz
  DEPENDS ${debian_dir}/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${debian_dir}/changelog.gz)
install(FILES ${debian_dir}/changelog.gz ${debian_dir}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME hostutils)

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
