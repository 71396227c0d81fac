# What the packages ship is the release build of the program alone: optimised,
# without the debug asserts that the everyday build keeps, and with nothing
# else to build, since cpack builds all that a build folder holds before it
# packs. The presets package and windows-package configure such a folder.
# Included by install.cmake and windows-package.cmake before CPack; it tells
# cmake/release-package-check.cmake, which cpack reads before it builds,
# what this build folder is, so that a package from any other build is
# refused at once.
#
# tally_release_package(WORKFLOW [TARGET...]) records the facts for the
# check: WORKFLOW is the workflow preset that makes this system's packages,
# the TARGETs what the package holds besides the program.

# What keeps one configuration from a release: the asserts its flags leave
# in, an optimisation they lack (the last -O given is the one that counts),
# the sanitizers.
function(tally_release_faults config result)
  string(TOUPPER "${config}" upper)
  set(flags " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}} ")
  string(REGEX MATCHALL " -O[^ ]*" levels "${flags}")
  list(POP_BACK levels level)
  set(faults "")
  if(NOT flags MATCHES " [-/]DNDEBUG ")
    list(APPEND faults "keeps the debug asserts")
  endif()
  if(NOT level OR level STREQUAL " -O0")
    list(APPEND faults "is not optimised")
  endif()
  if(TALLY_SANITIZE)
    list(APPEND faults "runs under the sanitizers")
  endif()
  list(JOIN faults " and " faults)
  set(${result} "${faults}" PARENT_SCOPE)
endfunction()

# The project's targets that `tally` links, and tally itself.
function(tally_program_targets result)
  set(targets "")
  set(pending tally)
  while(pending)
    list(POP_FRONT pending target)
    if(NOT TARGET ${target} OR target IN_LIST targets)
      continue()
    endif()
    list(APPEND targets ${target})
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${result} ${targets} PARENT_SCOPE)
endfunction()

# The targets that a plain build of the folder builds, in every directory.
function(tally_default_targets directory result)
  set(built "")
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded)
      list(APPEND built ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    get_property(excluded DIRECTORY ${subdirectory} PROPERTY EXCLUDE_FROM_ALL)
    if(NOT excluded)
      tally_default_targets(${subdirectory} below)
      list(APPEND built ${below})
    endif()
  endforeach()
  set(${result} ${built} PARENT_SCOPE)
endfunction()

function(tally_release_package workflow)
  set(CPACK_TALLY_WORKFLOW ${workflow} PARENT_SCOPE)
  set(CPACK_TALLY_BUILD_DIR ${CMAKE_BINARY_DIR} PARENT_SCOPE)
  set(CPACK_TALLY_MULTI_CONFIG "${CMAKE_CONFIGURATION_TYPES}" PARENT_SCOPE)
  set(CPACK_TALLY_BUILD_TYPE "${CMAKE_BUILD_TYPE}" PARENT_SCOPE)

  # A folder of several configurations is judged by the one cpack is given.
  foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
    tally_release_faults("${config}" faults)
    set(CPACK_TALLY_FAULTS_${config} "${faults}" PARENT_SCOPE)
  endforeach()

  # Anything built besides what the package holds: the tests, the
  # benchmarks, the fuzzers.
  tally_program_targets(program)
  tally_default_targets(${PROJECT_SOURCE_DIR} built)
  list(REMOVE_ITEM built ${program} ${ARGN})
  set(CPACK_TALLY_EXTRA_TARGETS "${built}" PARENT_SCOPE)

  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/release-package-check.cmake
    PARENT_SCOPE)
endfunction()
