#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "renderer/RenderTarget.h"

namespace renderer {

// The few surfaces a DXVA-HD stream renders into. The pool holds one reference to each; a
// surface is free again only when that is its only reference, that is once the presenter (and
// the image that showed it) have given theirs back. Not thread-safe: its owner serialises calls.
class SurfacePool {
 public:
  explicit SurfacePool(std::size_t capacity) : capacity_(capacity) {}
  ~SurfacePool() { Clear(); }
  SurfacePool(const SurfacePool&) = delete;
  SurfacePool& operator=(const SurfacePool&) = delete;

  // A free surface of exactly `width` x `height`, made with `device` if the pool has room; empty
  // when every surface is still in use (`*result` S_OK) or none can be made (`*result` says why).
  // Free surfaces of another size are let go first: the size changed.
  RenderTarget Acquire(IDirect3DDevice9Ex* device, std::uint32_t width, std::uint32_t height,
                       HRESULT* result);
  // Gives up the pool's references (surfaces still in use live on until their users let go).
  void Clear();

  std::size_t Size() const noexcept { return surfaces_.size(); }
  std::uint64_t CreatedCount() const noexcept { return created_; }

 private:
  const std::size_t capacity_;
  std::vector<RenderTarget> surfaces_;
  std::uint64_t created_ = 0;
};

}  // namespace renderer
