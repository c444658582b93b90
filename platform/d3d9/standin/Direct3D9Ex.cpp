/*
 * Plays the Direct3D 9Ex entry point and object from a scripted adapter profile: Direct3DCreate9Ex
 * gives out the object, whose CreateDeviceEx gives out devices. Both record the call before they
 * check anything, so refused calls appear in the record too. Argument checks come next, then the
 * profile's result, and something is created only if that result is a success.
 */
#include <cstring>

#include "platform/d3d9/IDirect3D9Ex.h"
#include "platform/d3d9/standin/ComObject.h"
#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/dxva2/standin/AdapterCalls.h"
#include "platform/dxva2/standin/AdapterProfile.h"

namespace platform::d3d9 {

namespace {

using dxva2::AdapterCall;
using dxva2::AdapterCalls;

// The stand-in Direct3D 9Ex object: it makes devices as the adapter profile answers.
class Direct3D9Ex final : public IDirect3D9Ex, public ComObject {
 public:
  // The identity is the IDirect3D9Ex base's address, the pointer that users hold, so that ledger
  // look-ups by that pointer find the object.
  Direct3D9Ex() : ComObject("IDirect3D9Ex", static_cast<IDirect3D9Ex*>(this)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(const GUID&, void** object) override {
    if (object != nullptr)
      *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

  HRESULT STDMETHODCALLTYPE CreateDeviceEx(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                           DWORD behaviorFlags,
                                           D3DPRESENT_PARAMETERS* presentParameters,
                                           D3DDISPLAYMODEEX* fullscreenMode,
                                           IDirect3DDevice9Ex** device) override {
    dxva2::RecordAdapterCall([&](AdapterCalls& calls) {
      calls.order.push_back(AdapterCall::kCreateDeviceEx);
      dxva2::CreateDeviceExArguments arguments;
      arguments.adapter = adapter;
      arguments.deviceType = deviceType;
      arguments.focusWindow = focusWindow;
      arguments.behaviorFlags = behaviorFlags;
      // The structure is copied byte for byte, so the record does not depend on the caller's
      // memory afterwards. A null pointer leaves the bytes empty.
      if (presentParameters != nullptr) {
        arguments.presentParameters.resize(sizeof(D3DPRESENT_PARAMETERS));
        std::memcpy(arguments.presentParameters.data(), presentParameters,
                    sizeof(D3DPRESENT_PARAMETERS));
      }
      arguments.fullscreenModeGiven = fullscreenMode != nullptr;
      calls.createDeviceEx = std::move(arguments);
    });
    // Without an output pointer nothing can be cleared. Past this check the output is nulled
    // first, so each later failure leaves it null.
    if (device == nullptr)
      return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (presentParameters == nullptr)
      return D3DERR_INVALIDCALL;
    // A windowed device takes no display mode and needs a window to present to.
    if (presentParameters->Windowed && fullscreenMode != nullptr)
      return D3DERR_INVALIDCALL;
    // One window is enough: a null focusWindow passes if hDeviceWindow is set.
    if (focusWindow == nullptr && presentParameters->hDeviceWindow == nullptr)
      return D3DERR_INVALIDCALL;
    // Read only after the arguments pass, so a bad call gets D3DERR_INVALIDCALL whatever the
    // profile says. A success code other than S_OK still yields a device and is returned
    // unchanged.
    const HRESULT result = dxva2::CurrentAdapterProfile().results.createDeviceEx;
    if (FAILED(result))
      return result;
    *device = Direct3DDevice9Ex::Create();
    return result;
  }
};

}  // namespace

// The caller owns the one reference that the new object starts with. sdkVersion is recorded but
// not checked.
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** direct3D) {
  dxva2::RecordAdapterCall([&](AdapterCalls& calls) {
    calls.order.push_back(AdapterCall::kDirect3DCreate9Ex);
    calls.sdkVersion = sdkVersion;
  });
  if (direct3D == nullptr)
    return D3DERR_INVALIDCALL;
  *direct3D = nullptr;
  const HRESULT result = dxva2::CurrentAdapterProfile().results.direct3DCreate9Ex;
  if (FAILED(result))
    return result;
  *direct3D = new Direct3D9Ex;
  return result;
}

}  // namespace platform::d3d9
