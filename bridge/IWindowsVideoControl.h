#pragma once

#include <cstdint>

#include "bridge/CallingConventions.h"
#include "platform/win32/WinTypes.h"

namespace ORVEX::WindowsVideoControl {

using ::HWND;

// The renderer library's interface, called by slot. Exactly these four virtual functions in this
// order and no virtual destructor (it would take vtable slots); the library owns the object.
class IWindowsVideoControl {
 public:
  // Result ignored.
  virtual std::int32_t ORVEX_THISCALL setScreenSize(std::uint32_t width, std::uint32_t height) = 0;
  // Nonzero is an error code; 0 detaches.
  virtual std::int32_t ORVEX_THISCALL setWindow(HWND window) = 0;
  // Nonzero is an error code.
  virtual std::int32_t ORVEX_THISCALL renderFrame(std::uint32_t width, std::uint32_t height) = 0;
  // printf-style; `this` first on the stack.
  virtual void ORVEX_CDECL log(std::int32_t level, const char* format, ...) = 0;

 protected:
  IWindowsVideoControl() = default;
  ~IWindowsVideoControl() = default;
};

}  // namespace ORVEX::WindowsVideoControl
