# 64-bit big-endian IBM Z (Debian g++-s390x-linux-gnu), tests under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(JNODE_TRIPLE s390x-linux-gnu)
set(JNODE_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
