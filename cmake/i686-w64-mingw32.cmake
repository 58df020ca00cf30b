# Cross-build for 32-bit Windows with Debian's mingw-w64 (posix thread model:
# googletest needs std::mutex). Target libraries come from the MinGW sysroot and
# from WYST_CROSS_PREFIX, the staging prefix that scripts/build-cross-deps.sh fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(WYST_CROSS_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${WYST_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WYST_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WYST_CROSS_TRIPLE}-windres)
set(CMAKE_AR ${WYST_CROSS_TRIPLE}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${WYST_CROSS_TRIPLE}-ranlib CACHE FILEPATH "Ranlib")

# float and double round as on x86-64; long double stays x87 extended.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

if(NOT WYST_CROSS_PREFIX AND DEFINED ENV{WYST_CROSS_PREFIX})
  set(WYST_CROSS_PREFIX "$ENV{WYST_CROSS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WYST_CROSS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${WYST_CROSS_TRIPLE} ${WYST_CROSS_PREFIX})
# Prefixes given in CMAKE_PREFIX_PATH (the variable or the environment's) hold
# target files, such as an installed WYST_DLL for a MinGW host: roots of their
# own, else the searches below would look for them under the roots above.
set(prefix_path "$ENV{CMAKE_PREFIX_PATH}")
if(NOT CMAKE_HOST_WIN32)
  string(REPLACE ":" ";" prefix_path "${prefix_path}")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH} ${prefix_path})
unset(prefix_path)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, with their output kept apart from Wine's helpers.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
