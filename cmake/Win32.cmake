# The win32 build: the real target's ABI, cross-compiled with mingw-w64 (cmake/mingw-i686.cmake)
# and tested under Wine. Included once from the top-level CMakeLists.txt; does nothing elsewhere.
if(NOT WIN32)
  return()
endif()

# Programs and DLLs side by side, where Windows looks for a program's DLLs first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The toolchain's runtime DLLs are found through WINEPATH, not copied or linked statically: one
# libgcc and one libstdc++ for every module, so there is one unwinder.
set(ORVEX_WIN32_DLL_DIRS "")
# libssp holds the stack protector's check (cmake/OrvexHardening.cmake).
foreach(runtime_dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll libssp-0.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}")
    # GCC prints the bare name when the file is not in its own directories.
    find_file(runtime_path_${runtime_dll} ${runtime_dll}
              PATHS /usr/${ORVEX_MINGW_TRIPLE}/lib /usr/${ORVEX_MINGW_TRIPLE}/bin NO_DEFAULT_PATH)
    set(runtime_path "${runtime_path_${runtime_dll}}")
  endif()
  if(NOT EXISTS "${runtime_path}")
    message(FATAL_ERROR "mingw runtime DLL ${runtime_dll} not found")
  endif()
  get_filename_component(runtime_dir "${runtime_path}" DIRECTORY)
  list(APPEND ORVEX_WIN32_DLL_DIRS "${runtime_dir}")
endforeach()
list(REMOVE_DUPLICATES ORVEX_WIN32_DLL_DIRS)

# Tests and test discovery run through the Wine runner, with a Wine prefix of this build's own.
set(wine_run ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh --prefix ${CMAKE_BINARY_DIR}/wine-prefix)
foreach(dir ${ORVEX_WIN32_DLL_DIRS})
  list(APPEND wine_run --dll-dir ${dir})
endforeach()
set(CMAKE_CROSSCOMPILING_EMULATOR "${wine_run}" CACHE STRING "Runs the build's Windows programs" FORCE)
# The same runner on a private Xvfb display, for tests that need one.
set(ORVEX_WIN32_EMULATOR_WITH_DISPLAY "${wine_run};--xvfb" CACHE INTERNAL "")
# The runner on the display that the whole test run shares (scripts/wine-display.sh, started and
# stopped by the fixture orvex_shared_display), for tests whose screen nobody looks at: they run
# side by side there instead of each on a display of its own in turn.
set(ORVEX_WIN32_SHARED_DISPLAY_DIR "${CMAKE_BINARY_DIR}/shared-display" CACHE INTERNAL "")
set(ORVEX_WIN32_SHARED_DISPLAY_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix-shared-display"
    CACHE INTERNAL "")
set(ORVEX_WIN32_EMULATOR_WITH_SHARED_DISPLAY
    "${wine_run};--xvfb;--shared-display;${ORVEX_WIN32_SHARED_DISPLAY_DIR}" CACHE INTERNAL "")

# What the registration imports and exports need once every target exists.
# (A deferred call's arguments are expanded when it runs.)
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include
               ${PROJECT_SOURCE_DIR}/cmake/Win32Targets.cmake)
