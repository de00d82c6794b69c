# Cross build for Windows x64 with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix).
#   platform/ alone:  cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DORMEL_PLATFORM_ONLY=ON -DORMEL_WITH_QT=OFF
#   the application:  scripts/build-windows (adds -DORMEL_WINDOWS_PREFIX=<scripts/windows-deps --prefix>)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORMEL_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex need its threads.
set(CMAKE_C_COMPILER ${ORMEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORMEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORMEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORMEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ORMEL_WINDOWS_PREFIX: the prefix of scripts/windows-deps (Qt, ICU, libmpv), for the
# whole application. Its Qt DLLs use the compiler's runtime as DLLs, so the program
# does too: a static libstdc++ in the executable beside the DLLs' shared one would be
# two runtimes in one process. Without a prefix (platform/ alone) the runtime is
# linked in, so that the programs run with nothing of the compiler beside them.
if(ORMEL_WINDOWS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${ORMEL_WINDOWS_PREFIX})
    set(CMAKE_PREFIX_PATH ${ORMEL_WINDOWS_PREFIX})
else()
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
    set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
endif()

# CTest runs the Windows executables under Wine.
find_program(ORMEL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ORMEL_WINE)
    find_program(ORMEL_WINE NAMES wine64 wine)
endif()
if(ORMEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ORMEL_WINE})
endif()
