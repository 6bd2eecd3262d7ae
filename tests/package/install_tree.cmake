# Builds the libraries (shared or static) in a plain sub-build, installs them
# under WORK/prefix and checks that the installed tree holds exactly the
# public headers, the libraries, the package files and the jnode program
# with its manual page:
# nothing internal. The installed program must run from the installed tree.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK})
jnode_subbuild(${SOURCE_DIR} ${WORK}/build INSTALL
  -DCMAKE_INSTALL_PREFIX=${WORK}/prefix -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=${SHARED} -DJNODE_BUILD_TESTS=OFF -DJNODE_BUILD_DEMO=OFF
  -DJNODE_BUILD_EXAMPLES=OFF -DJNODE_BUILD_BENCH=OFF -DJNODE_BUILD_TOOLS=ON)

set(expected
  include/jnode/jnode.h include/jnode/jnode.hpp include/jnode/patch.h include/jnode/query.h
  lib/cmake/jnode/jnodeConfig.cmake lib/cmake/jnode/jnodeConfigVersion.cmake
  lib/cmake/jnode/jnodeTargets.cmake lib/cmake/jnode/jnodeTargets-noconfig.cmake
  lib/pkgconfig/jnode.pc lib/pkgconfig/jnode-vsk.pc bin/jnode share/man/man1/jnode.1)
file(GLOB binding_headers RELATIVE ${SOURCE_DIR}/binding/inc ${SOURCE_DIR}/binding/inc/*.h)
foreach(header IN LISTS binding_headers)
  list(APPEND expected include/${header})
endforeach()
foreach(lib jnode vsk)
  if(SHARED)
    list(APPEND expected lib/lib${lib}.so lib/lib${lib}.so.${VERSION_MAJOR}
         lib/lib${lib}.so.${VERSION})
  else()
    list(APPEND expected lib/lib${lib}.a)
  endif()
endforeach()

file(GLOB_RECURSE installed RELATIVE ${WORK}/prefix ${WORK}/prefix/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed "${installed}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "installed tree:\n  ${installed}\nexpected:\n  ${expected}")
endif()

# The program finds the installed (shared) library, not the build tree's.
file(REMOVE_RECURSE ${WORK}/build)
execute_process(COMMAND ${WORK}/prefix/bin/jnode --version
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "jnode ${VERSION}\n")
  message(FATAL_ERROR "installed bin/jnode --version (${status}): ${out}")
endif()
file(WRITE ${WORK}/input.json "{ \"a\" : [1, 2] }")
execute_process(COMMAND ${WORK}/prefix/bin/jnode fmt --compact INPUT_FILE ${WORK}/input.json
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "{\"a\":[1,2]}\n")
  message(FATAL_ERROR "installed bin/jnode fmt (${status}): ${out}")
endif()
