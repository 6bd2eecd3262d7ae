# 32-bit x86 (Debian g++-i686-linux-gnu), tests under qemu-i386.
#
# Floating-point mode: SSE2 arithmetic (-msse2 -mfpmath=sse). The default x87
# unit keeps intermediates in 80-bit registers, so a product or quotient is
# rounded twice (once to extended, once to double when stored) and exact
# number conversion would print or read digits one unit off. With SSE2 every
# double operation rounds once, as on the 64-bit targets, so results are
# identical across them. Any x86 CPU of the last twenty years has SSE2.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(JNODE_TRIPLE i686-linux-gnu)
set(JNODE_QEMU qemu-i386)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Programs are linked statically: under qemu-i386 (7.2) a dynamically linked
# program hangs in its first pthread_create, looping over the C library's
# thread stack list; the same program linked statically runs. The library
# itself is built as usual.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
