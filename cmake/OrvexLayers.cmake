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

# orvex_header_subset_root(<name> <layer> <out-var> <entries...>): an include root that exposes
# only the named headers or directories of <layer>, as "<layer>/<entry>".
function(orvex_header_subset_root name layer out_var)
  set(root "${ORVEX_LAYER_ROOTS_DIR}/${name}")
  # Made afresh, so that a header taken off the list is gone from the root too.
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/${layer}")
  foreach(header ${ARGN})
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${layer}/${header}" "${root}/${layer}/${header}"
         SYMBOLIC)
  endforeach()
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()
