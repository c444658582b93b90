#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d9/IDirect3DSurface9.h"

// Surfaces for tests, made by the build's Direct3D: our own on Linux, the real one on Windows
// (one shared device per process, which needs a display there). Tests reach the surfaces only
// through IDirect3DSurface9, so that the same test runs on both. Any thread.
namespace test_surfaces {

enum class SurfaceKind {
  kRenderTarget,          // X8R8G8B8 render target of a Direct3D 9Ex device: what images show
  kA8R8G8B8RenderTarget,  // the other format an image can show
  kR5G6B5RenderTarget,    // a render target in a format an image cannot show
  kOffscreenPlain,        // X8R8G8B8, not a render target
  kOfPlainDevice9,        // X8R8G8B8 render target of a plain Direct3D 9 device
};

// A new `width` x `height` surface of `kind` with one reference, its pixels 0. Fails the
// current test (and returns null) if the build's Direct3D cannot make it.
IDirect3DSurface9* CreateSurface(std::uint32_t width, std::uint32_t height,
                                 SurfaceKind kind = SurfaceKind::kRenderTarget);

// Sets every pixel of a 32-bit surface to `pixel`. Fails the current test if it cannot lock it.
void Fill(IDirect3DSurface9* surface, std::uint32_t pixel);
// The pixels of a 32-bit surface, rows packed; empty (and the test failed) if unreadable.
std::vector<std::uint32_t> Pixels(IDirect3DSurface9* surface);
// The surface's reference count, as AddRef and the Release after it report it; the caller
// holds one reference.
std::uint32_t ReferenceCount(IDirect3DSurface9* surface);

// Stops our Direct3D's ledger recording AddRef and Release events, which long races make more of
// than it keeps; it still counts live objects. The real Direct3D records none. Only while no
// other thread uses surfaces.
void StopRecordingObjectEvents();

// The interface pointer as the platform's APIs and the renderer's calls carry it.
inline std::intptr_t Address(IDirect3DSurface9* surface) {
  return reinterpret_cast<std::intptr_t>(surface);
}

// Owns one reference; releases it when it goes.
struct ReleaseSurface {
  void operator()(IDirect3DSurface9* surface) const noexcept { surface->Release(); }
};
using SurfacePtr = std::unique_ptr<IDirect3DSurface9, ReleaseSurface>;

// A reference of the test's own to a surface it hands over, so that what the others still hold
// can be read after they may have given theirs back (a freed surface could not be asked). Given
// back when it goes.
class Watched {
 public:
  explicit Watched(IDirect3DSurface9* surface) : surface_(surface) { surface_->AddRef(); }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
  ~Watched() { surface_->Release(); }

  // The references that others than this watch hold; 0 once they all gave theirs back.
  std::uint32_t OthersReferences() const { return ReferenceCount(surface_) - 1; }

 private:
  IDirect3DSurface9* const surface_;
};

// The surfaces a test makes, released together when it ends.
class SurfaceSet {
 public:
  SurfaceSet() = default;
  SurfaceSet(const SurfaceSet&) = delete;
  SurfaceSet& operator=(const SurfaceSet&) = delete;

  IDirect3DSurface9* Create(std::uint32_t width, std::uint32_t height,
                            SurfaceKind kind = SurfaceKind::kRenderTarget) {
    surfaces_.emplace_back(CreateSurface(width, height, kind));
    return surfaces_.back().get();
  }
  void Clear() { surfaces_.clear(); }

 private:
  std::vector<SurfacePtr> surfaces_;
};

}  // namespace test_surfaces
