#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "bridge/CallingConventions.h"
#include "bridge/IWindowsVideoControl.h"

namespace ORVEX::WindowsVideoControl {

inline constexpr std::int32_t kDX9ExControlType = 1;
inline constexpr std::int32_t kDXVAControlType = 4;

// Native forms of the three callbacks: the platform's callback convention, no result.
using RegisterRenderParamsChangedFn = void(ORVEX_STDCALL*)(IWindowsVideoControl* iVideoRenderWin);
using VideoSurfaceUpdatedFn = void(ORVEX_STDCALL*)(void* surface, std::int32_t width,
                                                   std::int32_t height);
using VideoFrameReadyFn = void(ORVEX_STDCALL*)();

// The registration record shared with the renderer library. Both sides read and write its fields
// with single aligned stores and loads (StoreField / LoadField) and share no lock.
struct WindowsVideoControlDetails {
  std::int32_t type;
  std::uint32_t reservedA;
  std::uint32_t reservedB;
  HWND window;
  std::uint8_t reservedC[12];
  RegisterRenderParamsChangedFn registerRenderParamsChanged;
  VideoSurfaceUpdatedFn videoSurfaceUpdated;
  VideoFrameReadyFn videoFrameReady;
};

// The renderer library's layout on 32-bit x86; on x86-64 the same fields at natural widths.
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(WindowsVideoControlDetails) == 40);
static_assert(offsetof(WindowsVideoControlDetails, type) == 0);
static_assert(offsetof(WindowsVideoControlDetails, reservedA) == 4);
static_assert(offsetof(WindowsVideoControlDetails, reservedB) == 8);
static_assert(offsetof(WindowsVideoControlDetails, window) == 12);
static_assert(offsetof(WindowsVideoControlDetails, reservedC) == 16);
static_assert(offsetof(WindowsVideoControlDetails, registerRenderParamsChanged) == 28);
static_assert(offsetof(WindowsVideoControlDetails, videoSurfaceUpdated) == 32);
static_assert(offsetof(WindowsVideoControlDetails, videoFrameReady) == 36);
#elif defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(WindowsVideoControlDetails) == 64);
static_assert(offsetof(WindowsVideoControlDetails, type) == 0);
static_assert(offsetof(WindowsVideoControlDetails, reservedA) == 4);
static_assert(offsetof(WindowsVideoControlDetails, reservedB) == 8);
static_assert(offsetof(WindowsVideoControlDetails, window) == 16);
static_assert(offsetof(WindowsVideoControlDetails, reservedC) == 24);
static_assert(offsetof(WindowsVideoControlDetails, registerRenderParamsChanged) == 40);
static_assert(offsetof(WindowsVideoControlDetails, videoSurfaceUpdated) == 48);
static_assert(offsetof(WindowsVideoControlDetails, videoFrameReady) == 56);
#endif

// One whole store or load of a record field, seen whole by the other side's threads: on both
// ABIs a plain aligned mov. Relaxed: each field is a value of its own, and neither side orders
// other memory by it; what must be seen before the other side reads a field (the record's filling,
// its clearing before removal) is ordered by the registration calls, which the library
// synchronises.
template <class T>
inline void StoreField(T& field, T value) noexcept {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <class T>
inline T LoadField(T& field) noexcept {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

}  // namespace ORVEX::WindowsVideoControl
