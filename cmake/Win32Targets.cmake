# The win32 build's renderer DLL and the system's registration imports (see cmake/Win32.cmake).
#
# The renderer library is ORVEX_SharedLibrary.dll and exports the two registration functions under
# the names its real counterpart, built with Microsoft's compiler, gives them. The system imports
# them under exactly those names, through an import library made from bridge/*.def, so it would
# load against the real library unchanged.
set(ORVEX_REGISTRATION_EXPORTS
    _ZN5ORVEX19WindowsVideoControl16VideoControlList20addDX9ExVideoControlEjPNS0_26WindowsVideoControlDetailsE
    _ZN5ORVEX19WindowsVideoControl16VideoControlList23removeDX9ExVideoControlEj)

set_target_properties(ORVEX_SharedLibrary PROPERTIES PREFIX "" IMPORT_PREFIX "")
target_sources(ORVEX_SharedLibrary PRIVATE ${PROJECT_SOURCE_DIR}/renderer/ORVEX_SharedLibrary.def)
# The .def names only the registration exports; the test hooks stay exported too, but the two
# functions are not exported a second time under this compiler's own names.
list(JOIN ORVEX_REGISTRATION_EXPORTS ":" registration_exports)
target_link_options(ORVEX_SharedLibrary PRIVATE -Wl,--export-all-symbols
                    -Wl,--exclude-symbols=${registration_exports})

set(registration_imports ${CMAKE_BINARY_DIR}/libORVEX_SharedLibrary_registration.a)
add_custom_command(
  OUTPUT ${registration_imports}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${PROJECT_SOURCE_DIR}/bridge/ORVEX_SharedLibrary.def
          --output-lib ${registration_imports}
  DEPENDS ${PROJECT_SOURCE_DIR}/bridge/ORVEX_SharedLibrary.def
  COMMENT "Import library of the renderer library's registration functions"
  VERBATIM)
add_custom_target(orvex_registration_import_library DEPENDS ${registration_imports})
add_library(orvex_registration_imports INTERFACE)
add_dependencies(orvex_registration_imports orvex_registration_import_library)
target_link_libraries(orvex_registration_imports INTERFACE ${registration_imports})
# The bridge, which declares the imports, links this target (CMakeLists.txt).
