# Checks that a static core library needs nothing beyond the C library, libm
# and the compiler's own helper library: every symbol LIBRARY leaves undefined
# (after those its own members define) must be a plain C name, never a C++
# one (mangled, operator new/delete, exception and unwinding support, RTTI).
# A C program then links it with the C compiler alone.
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no library at '${LIBRARY}'")
endif()

function(jnode_symbol_names out)
  execute_process(COMMAND ${NM} --format=posix ${ARGN} ${LIBRARY}
                  OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  set(names)
  foreach(line IN LISTS lines)
    # Member headers ("libjnode.a[item.cpp.o]:") carry no symbol.
    if(line MATCHES "^[^ ]+ [A-Za-z] ")
      string(REGEX REPLACE " .*" "" name "${line}")
      list(APPEND names ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

jnode_symbol_names(undefined -u)
jnode_symbol_names(defined --defined-only)
if(defined)
  list(REMOVE_ITEM undefined ${defined})
endif()
list(SORT undefined)

set(foreign)
foreach(name IN LISTS undefined)
  if(name MATCHES "^_Z" OR name MATCHES "^__cxa_" OR name MATCHES "^__gxx_"
     OR name MATCHES "^_Unwind_" OR name MATCHES "^__dynamic_cast" OR name MATCHES "std")
    list(APPEND foreign ${name})
  endif()
endforeach()
string(REPLACE ";" " " shown "${undefined}")
if(foreign)
  string(REPLACE ";" "\n  " foreign "${foreign}")
  message(FATAL_ERROR "${LIBRARY} needs the C++ runtime:\n  ${foreign}\nall imports: ${shown}")
endif()
message(STATUS "imports of ${LIBRARY}: ${shown}")
