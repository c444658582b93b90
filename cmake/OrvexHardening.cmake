# Everything this project builds (the libraries that are installed, the player, and the tests and
# benchmarks that run them) is hardened as a distribution hardens what it ships: a stack protector,
# fortified libc calls (not in the test code, which builds unoptimised), control-flow protection on
# x86, full RELRO with immediate binding, position-independent executables; on Windows a stack
# protector with the toolchain's libssp, relocatable (ASLR) and DEP-compatible images.
# scripts/check-hardening.sh checks the binaries. The sanitizer and fuzz presets turn it off: they
# bring checks of their own, and the fortified calls would bypass their interceptors.
option(ORVEX_HARDENING "Build with the hardening flags of a distribution's packages" ON)
if(NOT ORVEX_HARDENING)
  return()
endif()
if(MSVC)
  message(FATAL_ERROR "ORVEX_HARDENING knows the GNU and Clang toolchains only")
endif()

# Executables are linked as PIE: CMake passes -pie only once it has checked the linker.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

add_compile_options(-fstack-protector-strong)
# The fortified calls need optimisation: without it (Debug, or no build type at all) glibc only
# warns, an error here. Whatever level the environment's flags chose is replaced, not redefined.
set(orvex_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
if(WIN32)
  # mingw-w64's fortified headers call libssp's checks, as the stack protector does.
  add_compile_options("$<${orvex_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # The stack protector and the fortified calls link libssp (the toolchain's runtime DLL, found
  # as libstdc++ is; see cmake/Win32.cmake). Images may be loaded anywhere and their data is
  # never executable; both are binutils' defaults, asked for here so that they stay.
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat)
  return()
endif()

add_compile_options("$<${orvex_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>"
                    -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  add_compile_options(-fcf-protection=full)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
