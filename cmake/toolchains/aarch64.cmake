# 64-bit ARM (Debian g++-aarch64-linux-gnu), tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(JNODE_TRIPLE aarch64-linux-gnu)
set(JNODE_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
