/*
 * Recycles render targets by their reference count: Acquire drops free ones of another size, then
 * looks for a free match, and creates one only if there is room.
 */
#include "renderer/SurfacePool.h"

#include <algorithm>

namespace renderer {

namespace {
bool IsFree(const RenderTarget& target) {
  return ReferenceCount(target.surface) == 1;
}
bool HasSize(const RenderTarget& target, std::uint32_t width, std::uint32_t height) {
  return target.width == width && target.height == height;
}
}  // namespace

RenderTarget SurfacePool::Acquire(IDirect3DDevice9Ex* device, std::uint32_t width,
                                  std::uint32_t height, HRESULT* result) {
  *result = S_OK;
  std::erase_if(surfaces_, [&](const RenderTarget& target) {
    if (HasSize(target, width, height) || !IsFree(target))
      return false;
    target.surface->Release();
    return true;
  });
  for (const RenderTarget& target : surfaces_) {
    // No reference is added for the caller. The surface counts as free until its user takes one,
    // which must happen before the next Acquire.
    if (HasSize(target, width, height) && IsFree(target))
      return target;
  }
  // Old-sized surfaces still in use count towards the capacity too.
  if (surfaces_.size() >= capacity_)
    return {};
  RenderTarget target = CreateRenderTarget(device, width, height, 0, result);
  if (!target)
    return {};
  surfaces_.push_back(target);
  ++created_;
  return target;
}

void SurfacePool::Clear() {
  for (const RenderTarget& target : surfaces_)
    target.surface->Release();
  surfaces_.clear();
}

}  // namespace renderer
