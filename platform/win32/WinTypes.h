#pragma once

#include <cstdint>

// The few Win32 and COM base types that the system and the other stand-ins use.
namespace platform::win32 {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using HWND = struct HWND__*;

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

// IUnknown as the system calls it: by slot, with a reference count.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

}  // namespace platform::win32
