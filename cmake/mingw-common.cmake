# What both mingw-w64 toolchain files share; PORTLENS_MINGW_TRIPLET names the target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${PORTLENS_MINGW_TRIPLET})

# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of GCC 12 lacks. Its threads library is linked statically like the rest.
set(CMAKE_C_COMPILER ${PORTLENS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PORTLENS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PORTLENS_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PORTLENS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes go into each program, so the folder runs on a clean
# Windows with nothing installed beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
