# Builds the tiny consumer against the library one way (MODE): through
# find_package on the installed tree, through pkg-config on it with nothing
# but the compiler, through add_subdirectory of the source tree, or (c_only)
# the C program by the C compiler against the installed static library with
# libm and no C++ runtime; then runs what it built.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(consumer ${CMAKE_CURRENT_LIST_DIR}/consumer)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK}/${MODE})

if(MODE STREQUAL "find_package" OR MODE STREQUAL "add_subdirectory")
  jnode_subbuild(${consumer} ${WORK}/${MODE}
    -DJNODE_CONSUMER_MODE=${MODE} -DCMAKE_PREFIX_PATH=${prefix}
    -DJNODE_SOURCE_DIR=${SOURCE_DIR} -DJNODE_EXPECTED_VERSION=${VERSION})
  jnode_run(${WORK}/${MODE}/consumer_c)
  jnode_run(${WORK}/${MODE}/consumer_cpp)
elseif(MODE STREQUAL "pkg_config")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  set(static)
  if(NOT SHARED)
    set(static --static)
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --modversion jnode
                  OUTPUT_VARIABLE modversion OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT modversion STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config reports version '${modversion}', expected ${VERSION}")
  endif()
  file(MAKE_DIRECTORY ${WORK}/${MODE})
  foreach(program c cpp)
    if(program STREQUAL "c")
      set(compiler ${C_COMPILER} -std=c11)
      set(module jnode)
    else()
      set(compiler ${CXX_COMPILER} -std=c++20)
      set(module jnode-vsk)
    endif()
    execute_process(COMMAND ${PKG_CONFIG} ${static} --cflags --libs ${module}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(out ${WORK}/${MODE}/consumer_${program})
    jnode_run(${compiler} ${consumer}/consumer.${program} -o ${out} ${flags})
    jnode_run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${out})
  endforeach()
elseif(MODE STREQUAL "c_only")
  file(MAKE_DIRECTORY ${WORK}/${MODE})
  set(out ${WORK}/${MODE}/consumer_c)
  jnode_run(${C_COMPILER} -std=c11 -I${prefix}/include ${consumer}/consumer.c
            ${prefix}/lib/libjnode.a -lm -o ${out})
  jnode_run(${out})
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
