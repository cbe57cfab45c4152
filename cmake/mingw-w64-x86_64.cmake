# Cross-compiling for Windows x64 with Debian's MinGW-w64. The -posix
# compilers are the ones whose libstdc++ has std::thread and std::mutex.
# CT_MINGW_PREFIX names the folder holding the cross-built libraries
# (wxWidgets, hidapi, libpng, libjpeg, GoogleTest); scripts/build-windows sets it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CT_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(CT_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${CT_MINGW_PREFIX}")
endif()
# Host programs (python, wine, makensis) from the host; libraries and headers
# only from the Windows side, never from /usr/include or /usr/lib.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
