# Library versioning and the installed tree: headers, libraries, the CMake
# package (jnode::jnode, jnode::vsk) and the pkg-config files. Kept in one
# place so the target definitions stay free of install concerns.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(JNODE_LIBRARIES jnode)
if(TARGET vsk)
  list(APPEND JNODE_LIBRARIES vsk)
endif()
set_target_properties(${JNODE_LIBRARIES} PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

# A shared library exports its C interface and nothing else (see the maps).
foreach(lib IN LISTS JNODE_LIBRARIES)
  get_target_property(type ${lib} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(map ${CMAKE_CURRENT_SOURCE_DIR}/cmake/${lib}.map)
    target_link_options(${lib} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${lib} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endforeach()

if(NOT JNODE_INSTALL)
  return()
endif()

set(JNODE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/jnode)
set(JNODE_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# include/jnode holds the public headers and nothing else; the private ones
# stay beside the sources. The binding's headers sit at the top of the include
# directory, as its targets' include path says.
# Headers of parts switched off are left out.
set(dropped_headers)
foreach(header IN LISTS JNODE_HEADERS_DROPPED)
  list(APPEND dropped_headers PATTERN ${header} EXCLUDE)
endforeach()
install(DIRECTORY include/jnode
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT jnode_Development ${dropped_headers})
if(TARGET vsk AND EXISTS ${PROJECT_SOURCE_DIR}/binding/inc)
  install(DIRECTORY binding/inc/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT jnode_Development
    FILES_MATCHING PATTERN "*.h")
endif()

# The warning helpers travel only because a static library records its
# private links; their options apply to this build alone.
install(TARGETS ${JNODE_LIBRARIES} jnode_warnings jnode_relative_paths
  EXPORT jnodeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT jnode_Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT jnode_Runtime
          NAMELINK_COMPONENT jnode_Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT jnode_Runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET jnode_cli)
  install(TARGETS jnode_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT jnode_Runtime)
endif()
install(EXPORT jnodeTargets NAMESPACE jnode::
  DESTINATION ${JNODE_CMAKE_DIR} COMPONENT jnode_Development)

configure_package_config_file(cmake/jnodeConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/jnodeConfig.cmake
  INSTALL_DESTINATION ${JNODE_CMAKE_DIR})
# Within one major version the C interface only grows.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/jnodeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/jnodeConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/jnodeConfigVersion.cmake
  DESTINATION ${JNODE_CMAKE_DIR} COMPONENT jnode_Development)

# pkg-config files find their prefix relative to themselves (${pcfiledir}),
# so the installed tree can be moved.
function(jnode_pkgconfig_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${JNODE_PKGCONFIG_DIR}")
  set(JNODE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH JNODE_PC_PREFIX "/${JNODE_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" JNODE_PC_PREFIX "\${pcfiledir}/${JNODE_PC_PREFIX}")
endif()
jnode_pkgconfig_path(JNODE_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
jnode_pkgconfig_path(JNODE_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
set(pc_files jnode)
if(TARGET vsk)
  list(APPEND pc_files jnode-vsk)
endif()
foreach(pc IN LISTS pc_files)
  configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc
    DESTINATION ${JNODE_PKGCONFIG_DIR} COMPONENT jnode_Development)
endforeach()
