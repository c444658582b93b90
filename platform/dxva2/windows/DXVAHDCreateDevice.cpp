#include "platform/dxva2/IDXVAHD_Device.h"

namespace platform::dxva2 {

namespace {

using CreateDevice = HRESULT(WINAPI*)(IDirect3DDevice9Ex*, const DXVAHD_CONTENT_DESC*,
                                      DXVAHD_DEVICE_USAGE, PDXVAHDSW_Plugin, IDXVAHD_Device**);

// Looked up at run time: not every dxva2.dll has it (Wine's has not), and a program importing it
// would not start there.
CreateDevice LookUpCreateDevice() {
  HMODULE library = LoadLibraryW(L"dxva2.dll");
  if (library == nullptr)
    return nullptr;
  FARPROC entry = GetProcAddress(library, "DXVAHD_CreateDevice");
  if (entry == nullptr) {
    FreeLibrary(library);
    return nullptr;
  }
  // Kept loaded for the process's life, as the entry point is.
  return reinterpret_cast<CreateDevice>(reinterpret_cast<void*>(entry));
}

}  // namespace

HRESULT DXVAHD_CreateDevice(IDirect3DDevice9Ex* direct3DDevice,
                            const DXVAHD_CONTENT_DESC* contentDesc, DXVAHD_DEVICE_USAGE usage,
                            PDXVAHDSW_Plugin plugin, IDXVAHD_Device** device) {
  if (device == nullptr)
    return E_INVALIDARG;
  *device = nullptr;
  static const CreateDevice createDevice = LookUpCreateDevice();
  if (createDevice == nullptr)
    return E_NOINTERFACE;
  const HRESULT result = createDevice(direct3DDevice, contentDesc, usage, plugin, device);
  if (FAILED(result))
    *device = nullptr;
  return result;
}

}  // namespace platform::dxva2
