# The exact GMP oracle, the text generator and the value snapshot, without
# GoogleTest: the tests and the fuzz checks link the same copy. The fuzz build
# makes its own from these sources, instrumented and on its own apm.
find_path(GMPXX_INCLUDE_DIR gmpxx.h REQUIRED)
find_library(GMP_LIBRARY gmp REQUIRED)
find_library(GMPXX_LIBRARY gmpxx REQUIRED)

set(ORACLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gmp_oracle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value_snapshot.cpp)

# add_oracle_library(<name> <apm library>)
function(add_oracle_library name apm_library)
  add_library(${name} STATIC ${ORACLE_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  # GMP's headers are not held to this project's warnings (where GMP is built
  # into the tree, as for Windows, they are not system headers by themselves).
  target_include_directories(${name} SYSTEM PUBLIC ${GMPXX_INCLUDE_DIR})
  target_link_libraries(${name} PUBLIC ${apm_library} ${GMPXX_LIBRARY} ${GMP_LIBRARY})
endfunction()
