# The same sources for 64-bit Windows. Used only to run the Windows tests
# under a 64-bit Wine where the machine can't run 32-bit programs.
set(PORTLENS_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
