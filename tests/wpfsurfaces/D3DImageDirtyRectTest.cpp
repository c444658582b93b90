/*
 * Checks when a D3DImage accepts a dirty rectangle and when it refuses one. The fixture hands each
 * test a locked image with a back buffer attached, and one test then takes away the lock or the
 * buffer to provoke the refusal. The parameterised test runs a table of rectangles against the 16
 * x 8 bounds, and reads the dirtyRects counter to tell a marked rectangle from a rejected one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/D3DImage.h"
#include "tests/support/TestSurfaces.h"

namespace {

using platform::runtime::ArgumentException;
using platform::runtime::InvalidOperationException;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::Int32Rect;

// A 16 x 8 back buffer attached to a locked image.
class D3DImageDirtyRectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image->Lock();
    image->SetBackBuffer(D3DResourceType::IDirect3DSurface9,
                         reinterpret_cast<std::intptr_t>(surface), true);
  }
  void TearDown() override {
    // Tests may end with the lock held or already released, so this unlocks by count; one Unlock
    // too many would throw.
    while (image->LockCount() > 0)
      image->Unlock();
    surface->Release();
  }
  Ref<D3DImage> image = New<D3DImage>(96.0, 96.0);
  IDirect3DSurface9* surface = test_surfaces::CreateSurface(16, 8);
};

TEST_F(D3DImageDirtyRectTest, NeedsTheLockAndABackBuffer) {
  image->Unlock();
  EXPECT_THROW(image->AddDirtyRect(Int32Rect{0, 0, 16, 8}), InvalidOperationException);

  image->Lock();
  image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, 0, true);
  // An empty rectangle would fit even a 0 x 0 size, so this refusal can come only from the missing
  // back buffer.
  EXPECT_THROW(image->AddDirtyRect(Int32Rect{0, 0, 0, 0}), InvalidOperationException);
  EXPECT_EQ(image->GetStats().dirtyRects, 0u);

  auto fresh = New<D3DImage>(96.0, 96.0);
  fresh->Lock();
  EXPECT_THROW(fresh->AddDirtyRect(Int32Rect{}), InvalidOperationException) << "never attached";
  fresh->Unlock();
}

struct RectCase {
  const char* name;
  Int32Rect rect;
  bool inside;
  friend void PrintTo(const RectCase& c, std::ostream* out) { *out << c.name; }
};

class DirtyRectBoundsTest : public D3DImageDirtyRectTest,
                            public ::testing::WithParamInterface<RectCase> {};

// Inside the back buffer, edges included, is marked; a negative position or size, or a rectangle
// that reaches past the pixel size, is an ArgumentException and marks nothing.
TEST_P(DirtyRectBoundsTest, OnlyARectangleWithinTheBackBufferIsMarked) {
  const RectCase& c = GetParam();
  if (c.inside) {
    EXPECT_NO_THROW(image->AddDirtyRect(c.rect));
    // Each case has a new image, so the count starts at zero.
    EXPECT_EQ(image->GetStats().dirtyRects, 1u);
  } else {
    EXPECT_THROW(image->AddDirtyRect(c.rect), ArgumentException);
    EXPECT_EQ(image->GetStats().dirtyRects, 0u);
  }
}

// The far edge may equal the size: 16 + 0 = 16 passes, 1 + 16 = 17 does not. A width of -1 at x =
// 4 ends at 3, inside the buffer, so the sign needs its own check. INT32_MAX + INT32_MAX would
// wrap to -2 in 32 bits and seem to fit.
INSTANTIATE_TEST_SUITE_P(
    Rects, DirtyRectBoundsTest,
    ::testing::Values(RectCase{"Whole", {0, 0, 16, 8}, true}, RectCase{"Inner", {3, 2, 5, 4}, true},
                      RectCase{"EmptyAtTheFarCorner", {16, 8, 0, 0}, true},
                      RectCase{"NegativeX", {-1, 0, 4, 4}, false},
                      RectCase{"NegativeY", {0, -1, 4, 4}, false},
                      RectCase{"NegativeWidth", {4, 0, -1, 4}, false},
                      RectCase{"NegativeHeight", {0, 4, 4, -1}, false},
                      RectCase{"PastTheWidth", {1, 0, 16, 8}, false},
                      RectCase{"PastTheHeight", {0, 1, 16, 8}, false},
                      RectCase{"SumThatWouldWrap", {INT32_MAX, 0, INT32_MAX, 1}, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
