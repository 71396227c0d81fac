# The Windows packages: tally-<version>-win64.zip and an NSIS installer
# (tally-<version>-win64.exe), each with tally.exe, a short README.txt, the
# user's guide, the licence and the manual page as plain text, side by side.
install(TARGETS tally RUNTIME DESTINATION . COMPONENT Runtime)

# The texts with CR LF line ends, which an older Notepad needs to show lines
# at all; LICENSE gets the extension that opens it in a text editor.
set(TALLY_WINDOWS_TEXTS "")
foreach(pair TALLY.TXT=TALLY.TXT LICENSE=LICENSE.txt doc/windows/README.txt=README.txt)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 shipped)
  set(output ${CMAKE_BINARY_DIR}/windows-texts/${shipped})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source} -DOUTPUT=${output}
      -P ${PROJECT_SOURCE_DIR}/cmake/text-crlf.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/text-crlf.cmake
    VERBATIM)
  list(APPEND TALLY_WINDOWS_TEXTS ${output})
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${TALLY_WINDOWS_TEXTS})
install(FILES ${TALLY_WINDOWS_TEXTS} DESTINATION . COMPONENT Runtime)

# The manual page as text with CR LF line ends, formatted on the build machine.
find_program(TALLY_GROFF groff REQUIRED)
set(TALLY_MANUAL_TEXT ${CMAKE_BINARY_DIR}/TALLY.1.TXT)
add_custom_command(OUTPUT ${TALLY_MANUAL_TEXT}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${TALLY_GROFF} -DINPUT=${PROJECT_SOURCE_DIR}/doc/tally.1
    -DOUTPUT=${TALLY_MANUAL_TEXT} -P ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/tally.1 ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake
  VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${TALLY_MANUAL_TEXT})
install(FILES ${TALLY_MANUAL_TEXT} DESTINATION . COMPONENT Runtime)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME tally)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the tally developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "terminal calculator that prints a tape like an adding machine")
set(CPACK_PACKAGE_FILE_NAME tally-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY tally)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Runtime;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_PACKAGE_NAME "tally ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "tally ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MODIFY_PATH OFF)
# A 64-bit installer for a 64-bit program (and one that wine64 alone runs).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The installer's own script (cmake/nsis/NSIS.template.in): the shortcuts,
# the PATH choice and an uninstaller that leaves no key behind.
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/nsis)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY tally)
tally_release_package(windows-package manual_text windows_texts)
include(CPack)
