# Cortex-M4 on bare metal (Debian's gcc-arm-none-eabi, newlib-nano, semihosting
# through librdimon), programs run on qemu-system-arm's mps2-an386 board.
#
# Floating point: the hard-float ABI with the M4's single-precision unit
# (fpv4-sp-d16), which qemu's cortex-m4 models. Doubles are computed by
# libgcc's software routines either way, and those round exactly as IEEE 754
# says, so every target prints and reads the same digits.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_AR arm-none-eabi-ar CACHE FILEPATH "")
set(CMAKE_NM arm-none-eabi-nm CACHE FILEPATH "")
set(CMAKE_RANLIB arm-none-eabi-ranlib CACHE FILEPATH "")
set(CMAKE_OBJCOPY arm-none-eabi-objcopy CACHE FILEPATH "")
set(CMAKE_SIZE arm-none-eabi-size CACHE FILEPATH "")
# A program cannot be linked without the startup file below, so the
# compiler checks build a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Sections per function and object, so that --gc-sections keeps only what a
# firmware reaches.
set(JNODE_CORTEX_M_FLAGS "-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16 -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${JNODE_CORTEX_M_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${JNODE_CORTEX_M_FLAGS}")
set(CMAKE_C_FLAGS_MINSIZEREL "-Os -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os -DNDEBUG" CACHE STRING "")

# Every program is a firmware image: the board's memory map, the vector
# table and reset code of cortex-m/startup.c (which each program adds to its
# sources through JNODE_DEVICE_STARTUP), newlib-nano, and semihosting for
# standard output, the heap and the exit status.
set(JNODE_DEVICE_DIR ${CMAKE_CURRENT_LIST_DIR}/../cortex-m)
set(JNODE_DEVICE_STARTUP ${JNODE_DEVICE_DIR}/startup.c)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "--specs=nano.specs --specs=rdimon.specs -nostartfiles -T ${JNODE_DEVICE_DIR}/mps2-an386.ld -Wl,--gc-sections")

# Semihosting writes the program's output to qemu's standard output and
# hands its exit status back as qemu's own. qemu takes no program
# arguments after -kernel, so device programs take none.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-system-arm;-machine;mps2-an386;-nographic;-monitor;none;-serial;none;-semihosting-config;enable=on,target=native;-kernel)
