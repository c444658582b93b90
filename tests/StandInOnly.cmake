# The win32 build runs against the real Direct3D, which has none of our Direct3D's test hooks (the
# object ledger, the scripted adapter, surfaces made without a device). Test sources that use
# them, directly or through a header of the tests, are left out there.
set(ORVEX_STAND_IN_ONLY_HEADERS
    platform/d3d9/ComObject.h platform/d3d9/Direct3DDevice9Ex.h platform/d3d9/LedgerViolation.h
    platform/d3d9/ObjectLedger.h platform/d3d9/Surface.h platform/dxva2/AdapterCalls.h
    platform/dxva2/AdapterProfile.h platform/dxva2/DXVAHDVideoProcessor.h)

# Whether `file` includes a stand-in-only header, itself or through the tests' own headers.
function(orvex_uses_stand_in_hooks file out_var)
  set(pending ${file})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT EXISTS ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    file(STRINGS ${current} includes REGEX "^#include \"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      if(included IN_LIST ORVEX_STAND_IN_ONLY_HEADERS)
        set(${out_var} TRUE PARENT_SCOPE)
        return()
      endif()
      get_filename_component(here ${current} DIRECTORY)
      list(APPEND pending ${here}/${included} ${PROJECT_SOURCE_DIR}/${included}
           ${PROJECT_SOURCE_DIR}/tests/${included})
    endforeach()
  endwhile()
  set(${out_var} FALSE PARENT_SCOPE)
endfunction()

# orvex_drop_stand_in_sources(<list-var>): on WIN32, removes from the list the sources that need
# our Direct3D.
function(orvex_drop_stand_in_sources list_var)
  if(NOT WIN32)
    return()
  endif()
  set(kept "")
  foreach(source ${${list_var}})
    orvex_uses_stand_in_hooks(${source} uses)
    if(NOT uses)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()
