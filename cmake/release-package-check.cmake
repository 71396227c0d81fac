# Read by cpack before it builds and packs (CPACK_PROJECT_CONFIG_FILE): a
# package is made only from the release build of the program alone, which
# cmake/release-package.cmake recognised when the folder was configured.
# Refusing here, before the build, saves the minutes cpack would spend on
# the tests of an everyday build folder only to ship its debug asserts.

function(tally_package_faults result)
  set(faults "")
  if(CPACK_TALLY_MULTI_CONFIG)
    # cpack without -C installs the Release configuration.
    set(config "${CPACK_BUILD_CONFIG}")
    if(config STREQUAL "")
      set(config Release)
    endif()
  else()
    set(config "${CPACK_TALLY_BUILD_TYPE}")
  endif()
  if(config STREQUAL "")
    list(APPEND faults "it has no build type")
  elseif(NOT DEFINED CPACK_TALLY_FAULTS_${config})
    list(APPEND faults "it has no ${config} build")
  elseif(CPACK_TALLY_FAULTS_${config})
    list(APPEND faults "its ${config} build ${CPACK_TALLY_FAULTS_${config}}")
  endif()
  list(LENGTH CPACK_TALLY_EXTRA_TARGETS extra)
  if(extra GREATER 0)
    # A test names the fault best.
    set(tests ${CPACK_TALLY_EXTRA_TARGETS})
    list(FILTER tests INCLUDE REGEX "^test_")
    list(APPEND tests ${CPACK_TALLY_EXTRA_TARGETS})
    list(GET tests 0 first)
    list(APPEND faults "it builds ${extra} targets that the package does not hold, such as ${first}")
  endif()
  list(JOIN faults "; " faults)
  set(${result} "${faults}" PARENT_SCOPE)
endfunction()

# A source package installs no project and builds nothing: nothing to judge.
if(CPACK_INSTALL_CMAKE_PROJECTS)
  tally_package_faults(tally_faults)
  if(tally_faults)
    message(FATAL_ERROR
      "${CPACK_TALLY_BUILD_DIR} is not the release build of the program alone: "
      "${tally_faults}. The packages come from that build:\n"
      "  cmake --workflow --preset ${CPACK_TALLY_WORKFLOW}\n")
  endif()
endif()
