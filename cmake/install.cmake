# Install rules and the Debian package.
#
# `cmake --install <build> --prefix P` gives the program with its man page and
# documents (component Runtime) and the number library for other projects
# (component Development): P/lib/libapm.a, P/include/apm/apm.h and the CMake
# package in P/lib/cmake/apm, so that find_package(apm CONFIG) and apm::apm work.
# `cpack -G DEB` in the build directory packs the Runtime component only: the
# package `tally` is the calculator, not a development kit. It packs only the
# release build of the program alone (`cmake --workflow --preset package`).
include(${CMAKE_CURRENT_LIST_DIR}/release-package.cmake)

# Windows has packages of its own: a zip and an installer.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-package.cmake)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The program, its man page and its documents.
install(TARGETS tally
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT Runtime)

# Debian's way, where gzip is at hand: the man page and the changelog
# compressed with gzip -9n (no name, no time stamp: the same bytes on every
# build), and a copyright file in the machine-readable format. They are made
# when the project is configured, again whenever the page or the licence
# changes.
set(TALLY_PACKAGE_MAINTAINER "the tally developers <tally@example.org>" CACHE STRING
  "Maintainer of the Debian package: a name and an address")
set(TALLY_PACKAGE_DATE "Tue, 22 Dec 2026 00:00:00 +0000" CACHE STRING
  "Date of the package's changelog entry (RFC 5322)")
find_program(TALLY_GZIP gzip)
set(TALLY_PACKAGE_DOCS ${CMAKE_CURRENT_BINARY_DIR}/package-docs)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/doc/tally.1 ${PROJECT_SOURCE_DIR}/LICENSE)

function(tally_gzip source target)
  execute_process(COMMAND ${TALLY_GZIP} -9n -c ${source}
    OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${source} failed")
  endif()
endfunction()

if(TALLY_GZIP)
  file(MAKE_DIRECTORY ${TALLY_PACKAGE_DOCS})
  tally_gzip(${PROJECT_SOURCE_DIR}/doc/tally.1 ${TALLY_PACKAGE_DOCS}/tally.1.gz)
  install(FILES ${TALLY_PACKAGE_DOCS}/tally.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT Runtime)

  file(WRITE ${TALLY_PACKAGE_DOCS}/changelog
    "tally (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * First release: the calculator and its number library.\n\n"
    " -- ${TALLY_PACKAGE_MAINTAINER}  ${TALLY_PACKAGE_DATE}\n")
  tally_gzip(${TALLY_PACKAGE_DOCS}/changelog ${TALLY_PACKAGE_DOCS}/changelog.gz)

  # The licence text, each line indented by one blank and empty lines as " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
  list(POP_FRONT licence_lines licence_name)
  set(licence_text "")
  foreach(line IN LISTS licence_lines)
    if(line STREQUAL "")
      string(APPEND licence_text " .\n")
    else()
      string(APPEND licence_text " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "^ \\.\n" "" licence_text "${licence_text}")
  file(WRITE ${TALLY_PACKAGE_DOCS}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: tally\n\n"
    "Files: *\n"
    "Copyright: 2026 the tally developers\n"
    "License: Expat\n${licence_text}")
  install(FILES ${TALLY_PACKAGE_DOCS}/changelog.gz ${TALLY_PACKAGE_DOCS}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT Runtime)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/doc/tally.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT Runtime)
endif()
# The user's guide and the licence are written separately; a tree without them
# must still configure.
foreach(document TALLY.TXT LICENSE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${document})
    install(FILES ${PROJECT_SOURCE_DIR}/${document}
      DESTINATION ${CMAKE_INSTALL_DOCDIR}
      COMPONENT Runtime)
  endif()
endforeach()

# The library, its public header and its CMake package.
set(APM_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/apm)
install(TARGETS apm
  EXPORT apmTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/apm/apm.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/apm
  COMPONENT Development)
install(EXPORT apmTargets
  NAMESPACE apm::
  DESTINATION ${APM_PACKAGE_DIR}
  COMPONENT Development)

# The targets file finds its own location, so the installed tree can be moved.
set(APM_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/apmConfig.cmake)
file(WRITE ${APM_CONFIG_FILE}
  "# apm: arbitrary-precision decimal numbers. Provides the target apm::apm.\n"
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/apmTargets.cmake\")\n")
set(APM_VERSION_FILE ${CMAKE_CURRENT_BINARY_DIR}/apmConfigVersion.cmake)
write_basic_package_version_file(${APM_VERSION_FILE}
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${APM_CONFIG_FILE} ${APM_VERSION_FILE}
  DESTINATION ${APM_PACKAGE_DIR}
  COMPONENT Development)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tally)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the tally developers")
set(CPACK_PACKAGE_CONTACT "${TALLY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "terminal calculator that prints a tape like an adding machine")
# The extended description; the summary above is its first line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tally is an interactive calculator for the terminal that behaves like a\n"
  "printing adding machine: each tape line shows the pending operator, the\n"
  "operand aligned on its decimal separator and the running result. Numbers\n"
  "are exact decimals of up to 32767 digits (division is carried to 20\n"
  "places), and the tape can also be written to a log file. It works\n"
  "through pipes for scripted tapes.")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Runtime;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME tally)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library is linked in statically, so the C and C++ run-times are all the
# program needs; let dpkg-shlibdeps name their versions where it is installed.
find_program(TALLY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TALLY_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/fuzz/findings/")
tally_release_package(package)
include(CPack)
