# Install rules and package files: `cmake --install` gives a relocatable prefix that an
# application finds with find_package(orvex CONFIG) or pkg-config (orvex.pc).
#
# Components: `video`, the system libraries with the platform stand-ins and their headers, and
# `renderer_standin`, the stand-in renderer library with the headers it shares. A real renderer
# library takes the second one's place.

include(CMakePackageConfigHelpers)

set(ORVEX_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/orvex")

install(TARGETS orvex_base orvex_platform orvex_bridge orvex_presenters orvex_host
        EXPORT orvexTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT video
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT video NAMELINK_COMPONENT video
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT video)
install(TARGETS ORVEX_SharedLibrary
        EXPORT orvexRendererStandinTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT renderer_standin
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT renderer_standin
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT renderer_standin)

# The public header and what it stands on: base/ and the platform an application uses with it.
install(FILES host/include/orvex/DX9VideoControl.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvex COMPONENT video)
install(DIRECTORY base/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/base COMPONENT video
        FILES_MATCHING PATTERN "*.h")
# The stand-ins' test hooks (standin/) are not part of it.
install(DIRECTORY platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform COMPONENT video
        FILES_MATCHING PATTERN "*.h" PATTERN "standin" EXCLUDE)
# The renderer stand-in's headers and the bridge's plain types they include.
install(DIRECTORY renderer/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/renderer
        COMPONENT renderer_standin FILES_MATCHING PATTERN "*.h")
list(TRANSFORM ORVEX_BRIDGE_PLAIN_TYPES PREPEND "bridge/" OUTPUT_VARIABLE plain_type_headers)
install(FILES ${plain_type_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bridge
        COMPONENT renderer_standin)

install(EXPORT orvexTargets NAMESPACE orvex:: DESTINATION ${ORVEX_INSTALL_CMAKEDIR}
        COMPONENT video)
install(EXPORT orvexRendererStandinTargets NAMESPACE orvex::
        DESTINATION ${ORVEX_INSTALL_CMAKEDIR} COMPONENT renderer_standin)

configure_package_config_file(cmake/orvexConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/orvexConfig.cmake
                              INSTALL_DESTINATION ${ORVEX_INSTALL_CMAKEDIR})
# The version file also refuses an install of the other pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/orvexConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/orvexConfig.cmake
              ${PROJECT_BINARY_DIR}/package/orvexConfigVersion.cmake
        DESTINATION ${ORVEX_INSTALL_CMAKEDIR} COMPONENT video)

# orvex.pc finds its prefix from its own place, so the installed tree can move.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ORVEX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ORVEX_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  string(REGEX REPLACE "[^/]+" ".." up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(ORVEX_PC_PREFIX "\${pcfiledir}/${up}")
  set(ORVEX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ORVEX_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ORVEX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# libffi stays inside the shared platform library, but a static link needs it.
set(ORVEX_PC_REQUIRES_PRIVATE "")
if(TARGET PkgConfig::FFI)
  set(ORVEX_PC_REQUIRES_PRIVATE "libffi")
endif()
configure_file(cmake/orvex.pc.in ${PROJECT_BINARY_DIR}/package/orvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/orvex.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT video)
