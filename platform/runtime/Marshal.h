#pragma once

#include <string>

#include "platform/runtime/NativeEntryPoint.h"

namespace platform::runtime {

// Marshalling between managed and native code.
//
// Text conversion to the system's ANSI code page. The stand-in's code page is the process's own
// narrow encoding, so the conversion is a copy.
class Marshal {
 public:
  // A NUL-terminated copy owned by the caller, given back with FreeHGlobal.
  static char* StringToHGlobalAnsi(const std::string& text);
  static void FreeHGlobal(char* memory) noexcept;

  // The native entry point of a delegate; valid while the delegate lives.
  template <class Signature>
  static void* GetFunctionPointerForDelegate(const UnmanagedDelegate<Signature>& d) noexcept {
    return d.FunctionPointer();
  }
};

}  // namespace platform::runtime
