# Include roots, one per layer.
#
# Sources include "platform/wpf/X.h", "bridge/X.h", "presenters/X.h" relative to the repository's
# root. Putting that root on the include path would let any file include any layer, so instead
# each layer gets a directory of its own in the build tree that holds only a link named after
# the layer. A target sees the roots of its own layer and of the layers it links, and an include
# that points up the layering finds nothing.

set(ORVEX_LAYER_ROOTS_DIR "${PROJECT_BINARY_DIR}/layer-roots")

# orvex_layer_root(<layer> <out-var>): the include root that exposes <source>/<layer> as
# "<layer>/...", made once per configure.
function(orvex_layer_root layer out_var)
  set(root "${ORVEX_LAYER_ROOTS_DIR}/${layer}")
  file(MAKE_DIRECTORY "${root}")
  if(IS_SYMLINK "${root}/${layer}")
    file(READ_SYMLINK "${root}/${layer}" current)
    if(NOT current STREQUAL "${PROJECT_SOURCE_DIR}/${layer}")
      file(REMOVE "${root}/${layer}")  # the sources moved
    endif()
  endif()
  if(NOT IS_SYMLINK "${root}/${layer}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${layer}" "${root}/${layer}" SYMBOLIC)
  endif()
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# orvex_layer_headers(<target> <layer>): <target>'s sources and consumers include "<layer>/...";
# once installed the headers sit under include/.
function(orvex_layer_headers target layer)
  orvex_layer_root(${layer} root)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  target_include_directories(${target} ${scope} "$<BUILD_INTERFACE:${root}>"
                             "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
endfunction()

# orvex_header_subset_root(<name> <layer> <out-var> [<entries...>]): an include root that exposes
# the named headers or directories of <layer> (all of it when none are named), as
# "<layer>/<entry>". A stand-in's standin/ folder is left out wherever it lies: those headers are
# the stand-in's test hooks, which only the hooks' own target exposes (orvex_standin_hooks_root).
function(orvex_header_subset_root name layer out_var)
  set(root "${ORVEX_LAYER_ROOTS_DIR}/${name}")
  # Made afresh, so that a header taken off the list is gone from the root too.
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/${layer}")
  set(entries ${ARGN})
  if(NOT entries)
    file(GLOB entries LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}/${layer}"
         "${PROJECT_SOURCE_DIR}/${layer}/*")
  endif()
  foreach(entry ${entries})
    orvex_link_without_standin("${PROJECT_SOURCE_DIR}/${layer}/${entry}" "${root}/${layer}/${entry}")
  endforeach()
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# A link at <to> to <from>; a directory that holds a standin/ folder is remade entry by entry
# instead, without it.
function(orvex_link_without_standin from to)
  if(IS_DIRECTORY "${from}" AND IS_DIRECTORY "${from}/standin")
    file(MAKE_DIRECTORY "${to}")
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${from}" "${from}/*")
    foreach(child ${children})
      if(NOT child STREQUAL "standin")
        orvex_link_without_standin("${from}/${child}" "${to}/${child}")
      endif()
    endforeach()
  else()
    file(CREATE_LINK "${from}" "${to}" SYMBOLIC)
  endif()
endfunction()

# orvex_standin_hooks_root(<layer> <out-var>): an include root that exposes every standin/ folder
# of <layer>, and nothing else, as "<layer>/<dir>/standin/...".
function(orvex_standin_hooks_root layer out_var)
  set(root "${ORVEX_LAYER_ROOTS_DIR}/${layer}-standin-hooks")
  file(REMOVE_RECURSE "${root}")
  file(GLOB folders LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}/${layer}"
       "${PROJECT_SOURCE_DIR}/${layer}/*/standin")
  foreach(folder ${folders})
    get_filename_component(parent "${root}/${layer}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${layer}/${folder}" "${root}/${layer}/${folder}"
         SYMBOLIC)
  endforeach()
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()
