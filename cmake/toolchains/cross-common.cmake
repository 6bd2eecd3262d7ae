# Shared part of the cross toolchain files: Debian's cross compilers for
# JNODE_TRIPLE, its sysroot under /usr/<triple>, and qemu-user to run the
# tests. The including file sets JNODE_TRIPLE and JNODE_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${JNODE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${JNODE_TRIPLE}-g++)
set(CMAKE_AR ${JNODE_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_NM ${JNODE_TRIPLE}-nm CACHE FILEPATH "")
set(CMAKE_RANLIB ${JNODE_TRIPLE}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the target's sysroot; programs (ninja,
# python, the emulator) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${JNODE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L points the emulator at the target's dynamic loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${JNODE_QEMU};-L;/usr/${JNODE_TRIPLE})

# Optimised at -O2: at -O3 GCC 12 reports a false -Wrestrict overlap inside
# std::string's inlined copies in the tests, which -Werror turns fatal.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
