# Cross-compiling the Windows program with Debian's mingw-w64 (POSIX threads).
# The libraries Debian ships only for Linux are built for mingw by
# scripts/build-windows-deps.sh into AURVIK_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(AURVIK_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries built for mingw")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${AURVIK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The program carries its C++ runtime: it needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
