#pragma once

#include <cstdint>

namespace platform::wpf {

// The native window behind a shown Window. On Windows a real top-level window of the calling
// thread (Direct3D needs one to make a device on); elsewhere a unique made-up handle. Nonzero.
// The window's thread.
std::intptr_t CreateNativeWindow();
void DestroyNativeWindow(std::intptr_t handle);

}  // namespace platform::wpf
