# GoogleTest for the test programs, included by every folder that has some
# (found packages are seen only in the folder that looks for them).
# A cross build has no GoogleTest for its target installed, so it compiles
# one from the source tree Debian's googletest package ships.
if(CMAKE_CROSSCOMPILING)
  set(JNODE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest source tree built for the target when cross-compiling")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  if(NOT TARGET gtest)
    add_subdirectory(${JNODE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  foreach(lib gtest gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
