/*
 * Keeps a surface's 32-bit pixels in one vector and lends them out between LockRect and
 * UnlockRect. The loan is recorded in locked_, so pixelsMutex_ isn't held while the caller works
 * on the pixels. A second LockRect fails at once, whereas CopyPixels and Fill wait until
 * UnlockRect clears the flag; a thread that has the surface locked must therefore unlock it before
 * calling either. Raw pointers become surfaces only by way of the type the ledger holds for their
 * address.
 */
#include "platform/d3d9/standin/Surface.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/standin/Direct3DDevice9Ex.h"

namespace platform::d3d9 {

Surface::Surface(UINT width, UINT height, const SurfaceKind& kind, Direct3DDevice9Ex* device)
    : ComObject(kType, static_cast<IDirect3DSurface9*>(this)),
      width_(width),
      height_(height),
      kind_(kind),
      device_(device),
      pitch_(static_cast<INT>(width * sizeof(std::uint32_t))),
      pixels_(static_cast<std::size_t>(width) * height, 0u) {
  // Balanced by the Release in the destructor, so the device outlives the pixels' last user.
  if (device_ != nullptr)
    device_->AddRef();
}

Surface::~Surface() {
  if (device_ != nullptr)
    device_->Release();
}

Surface* Surface::Create(UINT width, UINT height, D3DFORMAT format) {
  SurfaceKind kind;
  kind.format = format;
  return Create(width, height, kind);
}

Surface* Surface::Create(UINT width, UINT height, const SurfaceKind& kind) {
  return new Surface(width, height, kind, nullptr);
}

Surface* Surface::Create(UINT width, UINT height, const SurfaceKind& kind,
                         Direct3DDevice9Ex* device) {
  return new Surface(width, height, kind, device);
}

Surface* Surface::FromPointer(const void* pointer) {
  return FromLedgerType(pointer, ObjectLedger::Instance().TypeOf(pointer));
}

Surface* Surface::FromLedgerType(const void* pointer, const char* type) {
  // Equal pointers settle the usual case; strcmp accepts the same name stored at another address.
  if (type == nullptr || (type != kType && std::strcmp(type, kType) != 0))
    return nullptr;
  // The ledger's identity is the IDirect3DSurface9 base, so the void pointer must go back to that
  // type first; the second cast then adjusts it to the whole object.
  return static_cast<Surface*>(static_cast<IDirect3DSurface9*>(const_cast<void*>(pointer)));
}

HRESULT STDMETHODCALLTYPE Surface::QueryInterface(const GUID&, void** object) {
  if (object != nullptr)
    *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (desc == nullptr)
    return E_INVALIDARG;
  *desc = {kind_.format, D3DRTYPE_SURFACE, kind_.usage, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0,
           width_,       height_};
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
  if (locked == nullptr)
    return D3DERR_INVALIDCALL;
  // The pixels of a removed device's surface are gone with the device.
  if (device_ != nullptr && device_->Removed())
    return D3DERR_DEVICEREMOVED;
  std::size_t first = 0;
  if (rect != nullptr) {
    // A part of the surface: an empty or outside rectangle is refused, as by the platform.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        static_cast<UINT>(rect->right) > width_ || static_cast<UINT>(rect->bottom) > height_)
      return D3DERR_INVALIDCALL;
    // An index in pixels, not bytes: with width 640, left 3 and top 2 it is 2 * 640 + 3 = 1283.
    // The pitch stays that of a full row, 2560 bytes.
    first = static_cast<std::size_t>(rect->top) * width_ + static_cast<std::size_t>(rect->left);
  }
  {
    // A surface that is locked already is refused, as by the platform: a lock never waits.
    std::lock_guard lock(pixelsMutex_);
    if (locked_)
      return D3DERR_INVALIDCALL;
    locked_ = true;
  }
  locked->Pitch = pitch_;
  locked->pBits = pixels_.data() + first;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Surface::UnlockRect() {
  {
    std::lock_guard lock(pixelsMutex_);
    if (!locked_)
      return D3DERR_INVALIDCALL;
    locked_ = false;
  }
  // Wakes all waiters, since several CopyPixels and Fill calls may be waiting; each checks locked_
  // again under the mutex.
  unlocked_.notify_all();
  return S_OK;
}

std::vector<std::uint32_t> Surface::CopyPixels() const {
  std::unique_lock lock(pixelsMutex_);
  unlocked_.wait(lock, [this] { return !locked_; });
  return pixels_;
}

void Surface::Fill(std::uint32_t pixel) {
  std::unique_lock lock(pixelsMutex_);
  unlocked_.wait(lock, [this] { return !locked_; });
  std::fill(pixels_.begin(), pixels_.end(), pixel);
}

void Surface::SetRejection(std::string message) {
  std::lock_guard lock(rejectionMutex_);
  rejection_ = std::move(message);
  rejected_.store(!rejection_.empty());
}

std::string Surface::RejectionMessage() const {
  if (!rejected_.load())
    return {};
  // The message may have changed since the flag was read, so this can still return an empty
  // string.
  std::lock_guard lock(rejectionMutex_);
  return rejection_;
}

}  // namespace platform::d3d9
