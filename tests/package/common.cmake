# Helpers shared by the install-and-consume test scripts (run with cmake -P).
# Sub-builds use the outer build's compilers and generator but none of its
# flags, so they stay plain even when the suite runs under the sanitizers.

# Runs a command; any failure fails the test with the command's output.
function(jnode_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${shown}\n${out}")
  endif()
endfunction()

# Configures a sub-build of `source` in `binary`, builds it, and runs
# `cmake --install` when INSTALL is given. Extra -D arguments follow.
function(jnode_subbuild source binary)
  cmake_parse_arguments(ARG "INSTALL" "" "" ${ARGN})
  jnode_run(${CMAKE_COMMAND} -S ${source} -B ${binary} -G ${GENERATOR}
            -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            ${ARG_UNPARSED_ARGUMENTS})
  jnode_run(${CMAKE_COMMAND} --build ${binary})
  if(ARG_INSTALL)
    jnode_run(${CMAKE_COMMAND} --install ${binary})
  endif()
endfunction()
