/*
 * Forwards to the global Direct3DCreate9Ex, refusing a null output pointer and leaving the output
 * null on failure.
 */
#include "platform/d3d9/IDirect3D9Ex.h"

namespace platform::d3d9 {

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** direct3D) {
  if (direct3D == nullptr)
    return D3DERR_INVALIDCALL;
  *direct3D = nullptr;
  const HRESULT result = ::Direct3DCreate9Ex(sdkVersion, direct3D);
  if (FAILED(result))
    *direct3D = nullptr;
  return result;
}

}  // namespace platform::d3d9
