# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX threads, so std::thread and
# std::mutex work). The libraries built for Windows by scripts/windows.sh live in one prefix,
# given as BRELO_WINDOWS_PREFIX (a cache variable or, in try_compile projects, the environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRELO_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${BRELO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRELO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${BRELO_MINGW}-windres)
set(CMAKE_AR ${BRELO_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${BRELO_MINGW}-ranlib CACHE FILEPATH "")

if(NOT BRELO_WINDOWS_PREFIX AND DEFINED ENV{BRELO_WINDOWS_PREFIX})
    set(BRELO_WINDOWS_PREFIX $ENV{BRELO_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${BRELO_MINGW} ${BRELO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
