# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix), the
# compiler variant whose C++ library has std::thread. Everything is linked in statically, the
# C++ runtime and winpthread too: ihex2sim.exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(IHEX2SIM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${IHEX2SIM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IHEX2SIM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${IHEX2SIM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${IHEX2SIM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests (and test discovery) run the .exe files under Wine, quietly, in a Wine prefix of the
# build's own unless WINEPREFIX names one, and without address space randomisation: a Wine
# without its preloader (Debian's wine64) loads at a fixed address and must then map the Windows
# shared user data page at 0x7ffe0000; about one start in 5,000 finds the randomised heap there,
# and the process ends at once with status 1 ("failed to map the shared user data"), which would
# fail a random test. The personality is inherited: the wineserver and every child get it too.
find_program(IHEX2SIM_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(IHEX2SIM_SETARCH setarch NO_CMAKE_FIND_ROOT_PATH)
if(IHEX2SIM_WINE AND NOT IHEX2SIM_SETARCH)
  message(FATAL_ERROR "setarch (util-linux) is needed to start Wine without address space randomisation")
endif()
if(IHEX2SIM_WINE)
  if(DEFINED ENV{WINEPREFIX})
    set(IHEX2SIM_WINEPREFIX $ENV{WINEPREFIX})
  else()
    set(IHEX2SIM_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${IHEX2SIM_WINEPREFIX}
    ${IHEX2SIM_SETARCH} x86_64 -R ${IHEX2SIM_WINE})
endif()
