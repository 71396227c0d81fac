# Install rules and the Debian package.
#
# `cmake --install <build> --prefix P` gives the program with its man page and
# documents (component Runtime) and the number library for other projects
# (component Development): P/lib/libapm.a, P/include/apm/apm.h and the CMake
# package in P/lib/cmake/apm, so that find_package(apm CONFIG) and apm::apm work.
# `cpack -G DEB` in the build directory packs the Runtime component only: the
# package `tally` is the calculator, not a development kit.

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
install(FILES ${PROJECT_SOURCE_DIR}/doc/tally.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT Runtime)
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
set(CPACK_PACKAGE_CONTACT "the tally developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "terminal calculator that prints a tape like an adding machine")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Runtime;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME tally)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the tally developers")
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
include(CPack)
