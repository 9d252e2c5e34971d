# Cross-builds ravlo.exe and ravlo-sim.exe for 64-bit Windows with Debian's
# mingw-w64 (g++-mingw-w64-x86-64-posix: the posix thread model, which has
# std::thread and std::mutex), and runs what is built (the tests, their
# discovery) under wine:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RAVLO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RAVLO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAVLO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${RAVLO_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${RAVLO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One file each, with nothing beside it: the C and C++ runtimes and the
# threads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(RAVLO_WINE wine)
if(RAVLO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RAVLO_WINE})
endif()
