# Running the Windows tests under wine: a private wine prefix in the build
# tree, booted once before the first test, with wine's own diagnostics off;
# its server stays up for the whole run, so that no test pays for its start.
set(TALLY_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
get_filename_component(wine_dir ${TALLY_WINE} DIRECTORY)
find_program(TALLY_WINESERVER NAMES wineserver wineserver-stable HINTS ${wine_dir}
  /usr/lib/wine REQUIRED)
set(wine_environment WINEPREFIX=${TALLY_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)

# The server first, so that the one wineboot starts is the one that stays; one
# left over by an earlier run goes. What stays running gets none of CTest's
# pipes, or CTest would wait for it.
add_test(NAME wine_boot COMMAND ${CMAKE_COMMAND} -E env ${wine_environment}
  sh -c "mkdir -p '${TALLY_WINEPREFIX}' && { ${TALLY_WINESERVER} -k 2>/dev/null; ${TALLY_WINESERVER} -p </dev/null >/dev/null 2>&1; } && ${TALLY_WINE} wineboot -i </dev/null >/dev/null 2>&1")
add_test(NAME wine_stop COMMAND ${CMAKE_COMMAND} -E env ${wine_environment}
  sh -c "${TALLY_WINESERVER} -k 2>/dev/null || true")
set_tests_properties(wine_boot PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# The program under wine beside the program built for this machine: the same
# keys through a pipe and in a tmux pane give the same rows and log bytes.
set(TALLY_HOST_BINARY "" CACHE FILEPATH
  "tally built for this machine, for the comparisons; empty: built by the test")
add_test(NAME test_e2e_wine COMMAND ${CMAKE_COMMAND} -E env ${wine_environment}
  TALLY_EXE=$<TARGET_FILE:tally> TALLY_HOST_BINARY=${TALLY_HOST_BINARY}
  TALLY_HOST_BUILD=${CMAKE_BINARY_DIR}/host TALLY_WINE=${TALLY_WINE}
  bash ${PROJECT_SOURCE_DIR}/tests/e2e/test_e2e_wine.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(test_e2e_wine PROPERTIES TIMEOUT 600)
list(APPEND EMULATED_TESTS test_e2e_wine)

foreach(test ${EMULATED_TESTS})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${wine_environment})
  set_property(TEST ${test} PROPERTY FIXTURES_REQUIRED wine)
endforeach()
