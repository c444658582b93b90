#include "renderer/SurfacePool.h"

#include <algorithm>

#include "platform/d3d9/Surface.h"

namespace renderer {

namespace {
bool IsFree(const platform::d3d9::Surface* surface) {
  return surface->RefCount() == 1;
}
}  // namespace

platform::d3d9::Surface* SurfacePool::Acquire(std::uint32_t width, std::uint32_t height) {
  std::erase_if(surfaces_, [&](platform::d3d9::Surface* surface) {
    if ((surface->Width() == width && surface->Height() == height) || !IsFree(surface))
      return false;
    surface->Release();
    return true;
  });
  for (platform::d3d9::Surface* surface : surfaces_) {
    if (surface->Width() == width && surface->Height() == height && IsFree(surface))
      return surface;
  }
  if (surfaces_.size() >= capacity_)
    return nullptr;
  platform::d3d9::Surface* surface = platform::d3d9::Surface::Create(width, height);
  surfaces_.push_back(surface);
  ++created_;
  return surface;
}

void SurfacePool::Clear() {
  for (platform::d3d9::Surface* surface : surfaces_)
    surface->Release();
  surfaces_.clear();
}

}  // namespace renderer
