# Cross build for 64-bit Windows with the MinGW-w64 compilers (the -posix
# flavour: its threads give the C++ library std::mutex, which GoogleTest needs).
# Everything is linked statically, so tally.exe and the tests run without the
# MinGW run-time DLLs; CTest runs them through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLY_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLY_MINGW_TRIPLET}-windres)
set(CMAKE_STRIP ${TALLY_MINGW_TRIPLET}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLY_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time in the header: the same sources give the same tally.exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

find_program(TALLY_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLY_WINE})
