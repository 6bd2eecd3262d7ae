# Checks the dynamic symbol tables of the installed shared libraries:
# libjnode exports exactly the functions its C headers declare, libvsk exactly the
# binding's own two names, and both carry the major version as SONAME.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

# Names of the defined dynamic symbols of `library`, sorted.
function(jnode_exported out library)
  execute_process(COMMAND ${NM} -D --defined-only --format=posix ${library}
                  OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(jnode_expect_same what actual expected)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    message(FATAL_ERROR "${what}\n  exported but not expected: ${extra}\n"
                        "  expected but not exported: ${missing}")
  endif()
endfunction()

function(jnode_expect_soname library soname)
  execute_process(COMMAND ${READELF} -d ${library}
                  OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[${soname}\\]")
    message(FATAL_ERROR "${library} lacks SONAME ${soname}:\n${dynamic}")
  endif()
endfunction()

set(lib ${WORK}/prefix/lib)

file(GLOB c_headers ${SOURCE_DIR}/include/jnode/*.h)
set(header "")
foreach(path IN LISTS c_headers)
  file(READ ${path} text)
  string(APPEND header "${text}")
endforeach()
string(REGEX MATCHALL "JNODE_PUBLIC[^(;]*[ *]jnode_[A-Za-z0-9_]+\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "jnode_[A-Za-z0-9_]+\\($" name "${declaration}")
  string(REPLACE "(" "" name "${name}")
  list(APPEND declared ${name})
endforeach()

jnode_exported(jnode_symbols ${lib}/libjnode.so)
jnode_expect_same("libjnode.so exports differ from the functions of the C headers"
                  "${jnode_symbols}" "${declared}")
jnode_exported(vsk_symbols ${lib}/libvsk.so)
jnode_expect_same("libvsk.so exports differ from the binding's own names"
                  "${vsk_symbols}" "vsk_init;vskHook")

jnode_expect_soname(${lib}/libjnode.so libjnode.so.${VERSION_MAJOR})
jnode_expect_soname(${lib}/libvsk.so libvsk.so.${VERSION_MAJOR})
