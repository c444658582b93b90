/*
 * Implements a surface as a vector of 32-bit pixels that LockRect hands out directly, without a
 * copy. LockRect returns with pixelsMutex_ held and UnlockRect lets it go, so CopyPixels and Fill,
 * which take the same mutex, wait while a lock is open. The rejection text has a mutex of its own
 * and can be read or set meanwhile.
 */
#include "platform/d3d9/Surface.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d9 {

Surface::Surface(UINT width, UINT height, const SurfaceKind& kind)
    : ComObject(kType, static_cast<IDirect3DSurface9*>(this)),
      width_(width),
      height_(height),
      kind_(kind),
      pixels_(static_cast<std::size_t>(width) * height, 0u) {}

Surface* Surface::Create(UINT width, UINT height, D3DFORMAT format) {
  SurfaceKind kind;
  kind.format = format;
  return Create(width, height, kind);
}

Surface* Surface::Create(UINT width, UINT height, const SurfaceKind& kind) {
  return new Surface(width, height, kind);
}

Surface* Surface::FromPointer(const void* pointer) {
  // The ledger only compares the address, so a dead or foreign pointer is never dereferenced. The
  // cast below goes through IDirect3DSurface9 because the pointer is that base's address, which
  // need not be the start of the Surface.
  const char* type = ObjectLedger::Instance().TypeOf(pointer);
  if (type == nullptr || std::strcmp(type, kType) != 0)
    return nullptr;
  return static_cast<Surface*>(static_cast<IDirect3DSurface9*>(const_cast<void*>(pointer)));
}

HRESULT Surface::QueryInterface(const win32::GUID&, void** object) {
  if (object != nullptr)
    *object = nullptr;
  return win32::E_NOINTERFACE;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (desc == nullptr)
    return win32::E_INVALIDARG;
  *desc = {kind_.format, D3DRTYPE_SURFACE, kind_.usage, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0,
           width_,       height_};
  return win32::S_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked) {
  if (locked == nullptr)
    return win32::E_INVALIDARG;
  // Still held on return: the thread that locked must be the one that calls UnlockRect, as
  // std::mutex demands.
  pixelsMutex_.lock();
  // Rows are packed, so a width of 5 gives a pitch of 20 bytes.
  locked->Pitch = static_cast<std::int32_t>(width_ * sizeof(std::uint32_t));
  locked->pBits = pixels_.data();
  return win32::S_OK;
}

HRESULT Surface::UnlockRect() {
  pixelsMutex_.unlock();
  return win32::S_OK;
}

std::vector<std::uint32_t> Surface::CopyPixels() const {
  std::lock_guard lock(pixelsMutex_);
  return pixels_;
}

void Surface::Fill(std::uint32_t pixel) {
  std::lock_guard lock(pixelsMutex_);
  std::fill(pixels_.begin(), pixels_.end(), pixel);
}

void Surface::SetRejection(std::string message) {
  std::lock_guard lock(rejectionMutex_);
  rejection_ = std::move(message);
}

std::string Surface::RejectionMessage() const {
  std::lock_guard lock(rejectionMutex_);
  return rejection_;
}

}  // namespace platform::d3d9
