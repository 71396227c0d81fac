# GMP and its C++ classes for the Windows build, from Debian's source package,
# cross-compiled static into the build tree on the first configure and kept
# there: a later configure finds them and builds nothing.
#
# The source comes with apt-get through a private list of Debian's source
# repository, so the machine's apt set-up is left as it is, and is unpacked
# with Debian's patches by dpkg-source. TALLY_GMP_SOURCE may name a .dsc file
# already at hand instead.
set(TALLY_GMP_PREFIX ${CMAKE_BINARY_DIR}/gmp-mingw CACHE PATH "GMP cross-built for Windows")
set(TALLY_GMP_SOURCE "" CACHE FILEPATH "Debian's GMP source (.dsc); empty: fetched")

set(gmp_work ${CMAKE_BINARY_DIR}/gmp-mingw-work)

function(tally_gmp_run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${gmp_work}
    RESULT_VARIABLE result OUTPUT_FILE ${gmp_work}/${what}.log ERROR_FILE ${gmp_work}/${what}.log)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "GMP for Windows: ${what} failed; see ${gmp_work}/${what}.log")
  endif()
endfunction()

function(tally_gmp_fetch_debian_source out)
  set(apt ${gmp_work}/apt)
  file(MAKE_DIRECTORY ${apt}/lists/partial ${apt}/cache/archives/partial)
  # The release this machine runs, so the source is the one its own GMP came from.
  file(STRINGS /etc/os-release codename REGEX "^VERSION_CODENAME=")
  string(REGEX REPLACE "^VERSION_CODENAME=\"?([a-z]+)\"?$" "\\1" codename "${codename}")
  if(NOT codename)
    set(codename stable)
  endif()
  file(WRITE ${apt}/sources.list
    "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian ${codename} main\n")
  set(options -q -o Dir::Etc::SourceList=${apt}/sources.list -o Dir::Etc::SourceParts=${apt}/none
    -o Dir::State::Lists=${apt}/lists -o Dir::Cache=${apt}/cache -o Debug::NoLocking=1)
  tally_gmp_run(apt-update apt-get ${options} update)
  tally_gmp_run(apt-source apt-get ${options} source --download-only gmp)
  file(GLOB descriptions ${gmp_work}/gmp_*.dsc)
  list(LENGTH descriptions count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "GMP for Windows: no single source package in ${gmp_work}")
  endif()
  set(${out} ${descriptions} PARENT_SCOPE)
endfunction()

if(NOT EXISTS ${TALLY_GMP_PREFIX}/lib/libgmpxx.a OR NOT EXISTS ${TALLY_GMP_PREFIX}/include/gmpxx.h)
  message(STATUS "GMP for Windows: building it once into ${TALLY_GMP_PREFIX}")
  file(REMOVE_RECURSE ${gmp_work})
  file(MAKE_DIRECTORY ${gmp_work})
  set(description ${TALLY_GMP_SOURCE})
  if(NOT description)
    tally_gmp_fetch_debian_source(description)
  endif()
  set(source_dir ${gmp_work}/source)
  tally_gmp_run(unpack dpkg-source --no-check -x ${description} ${source_dir})
  # Debian's source leaves the manual out, and its generated configure still
  # names the manual's makefile: a makefile that does nothing stands in.
  if(NOT EXISTS ${source_dir}/doc/Makefile.in)
    file(WRITE ${source_dir}/doc/Makefile.in ".DEFAULT:\n\t@:\n")
  endif()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  if(cores GREATER 6)
    set(cores 6)
  endif()
  tally_gmp_run(configure ${source_dir}/configure --host=${TALLY_MINGW_TRIPLET}
    CC=${TALLY_MINGW_TRIPLET}-gcc-posix CXX=${TALLY_MINGW_TRIPLET}-g++-posix
    --enable-cxx --disable-shared --enable-static --prefix=${TALLY_GMP_PREFIX})
  tally_gmp_run(make make -j${cores})
  tally_gmp_run(install make install)
  file(REMOVE_RECURSE ${gmp_work})
endif()

# What tests/CMakeLists.txt looks for, found here.
set(GMPXX_INCLUDE_DIR ${TALLY_GMP_PREFIX}/include CACHE PATH "" FORCE)
set(GMP_LIBRARY ${TALLY_GMP_PREFIX}/lib/libgmp.a CACHE FILEPATH "" FORCE)
set(GMPXX_LIBRARY ${TALLY_GMP_PREFIX}/lib/libgmpxx.a CACHE FILEPATH "" FORCE)
