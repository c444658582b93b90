#pragma once

// The Win32 and COM base types that the system and the other stand-ins use, under the names and
// at the scope that <windows.h> gives them, so that the same code compiles against the real
// headers on Windows. Some of the real names are macros (S_OK, FAILED, STDMETHODCALLTYPE): use
// them unqualified.
#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// After the types it is declared with.
#include <unknwn.h>

#else

#include <cstdint>

using HRESULT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using HANDLE = void*;
using HWND = struct HWND__*;

// COM methods and Win32 entry points are stdcall on 32-bit x86, as on Windows; on x86-64 there
// is one convention.
#if defined(__i386__)
#define STDMETHODCALLTYPE __attribute__((stdcall))
#define WINAPI __attribute__((stdcall))
#else
#define STDMETHODCALLTYPE
#define WINAPI
#endif

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// The FAILED rule: negative results are failures, 0 and positive ones success.
constexpr bool FAILED(HRESULT hr) noexcept {
  return hr < 0;
}
constexpr bool SUCCEEDED(HRESULT hr) noexcept {
  return hr >= 0;
}

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using REFIID = const IID&;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// IUnknown as the system calls it: by slot, with a reference count.
class IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};

#endif
