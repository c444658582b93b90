#include "platform/wpf/NativeWindow.h"

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mutex>

#include "platform/runtime/Exceptions.h"

namespace platform::wpf {

namespace {

constexpr wchar_t kClassName[] = L"OrvexWindow";

void RegisterWindowClass() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
  });
}

}  // namespace

std::intptr_t CreateNativeWindow() {
  RegisterWindowClass();
  // Not made visible: what the system needs of it is a real handle of this thread.
  HWND window =
      CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640,
                      480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr)
    throw runtime::InvalidOperationException("The window's native window cannot be created.");
  return reinterpret_cast<std::intptr_t>(window);
}

void DestroyNativeWindow(std::intptr_t handle) {
  if (handle != 0)
    DestroyWindow(reinterpret_cast<HWND>(handle));
}

}  // namespace platform::wpf

#else

#include <atomic>

namespace platform::wpf {

// Unique and nonzero, and unique in their low 32 bits too, which is all that a 32-bit handle
// field keeps. Every other one has bit 31 set, so that a handle taken as a signed 32-bit number
// is negative; on x86-64 each also has bit 32 set, so that keeping it at pointer width instead
// of truncating it shows.
std::intptr_t CreateNativeWindow() {
  static std::atomic<std::uint32_t> windowsShown{0};
  const std::uint32_t k = ++windowsShown;
  const std::uint32_t low = ((k & 1u) != 0 ? 0x8000'0000u : 0u) | (0x10000u + 0x10u * k);
#if INTPTR_MAX > INT32_MAX
  return static_cast<std::intptr_t>((std::uint64_t{1} << 32) | low);
#else
  return static_cast<std::intptr_t>(static_cast<std::int32_t>(low));
#endif
}

void DestroyNativeWindow(std::intptr_t) {}

}  // namespace platform::wpf

#endif
