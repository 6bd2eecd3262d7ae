# 32-bit ARM, hard-float ABI (Debian g++-arm-linux-gnueabihf), tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(JNODE_TRIPLE arm-linux-gnueabihf)
set(JNODE_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
