#include <cmath>

#include "tests/dx9ex/DX9ExFixture.h"

namespace dx9ex_test {
namespace {

using ::testing::ElementsAre;

// A delivery whose width or height is below 0 is a surface that the image cannot use: the image
// would reject such a Width or Height on every later frame. The presenter logs one rejected-
// surface line for it, throws nothing, keeps what it showed and shows the next good delivery,
// also when that is the same pointer with a valid size.
struct InvalidSizeCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  bool shownBefore;           // a good surface is attached before the bad delivery
  bool fixedWithSamePointer;  // the next good delivery repeats the pointer
};
class DX9ExInvalidSizeTest : public DX9ExTest,
                             public ::testing::WithParamInterface<InvalidSizeCase> {};

TEST_P(DX9ExInvalidSizeTest, DeliveryWithANegativeSizeIsLoggedOnceAndNeverThrown) {
  const InvalidSizeCase& c = GetParam();
  Connect();
  IDirect3DSurface9* good = NewSurface(16, 16);
  if (c.shownBefore) {
    Deliver(good, 16, 16);
    Frame();
    ASSERT_EQ(Image()->BackBuffer(), Address(good));
  }
  renderer.ClearCalls();

  IDirect3DSurface9* bad = NewSurface(24, 24);
  Deliver(bad, c.width, c.height);
  EXPECT_NO_THROW(Frame());
  const std::string line = "DX9ExVideoControl::onRendering surface size " +
                           std::to_string(c.width) + " x " + std::to_string(c.height) +
                           " is invalid.";
  EXPECT_THAT(renderer.LogLines(4), ElementsAre(line));
  EXPECT_EQ(Image()->LockCount(), 0);

  // Frames with frame notices take the draw path again: nothing thrown, nothing more logged,
  // the image keeps what it had at its size and marks it dirty on each of them.
  const std::uint64_t dirtyBefore = Image()->GetStats().dirtyRects;
  for (int i = 0; i < 3; ++i) {
    FrameNotice();
    EXPECT_NO_THROW(Frame());
  }
  EXPECT_EQ(Image()->GetStats().dirtyRects, dirtyBefore + (c.shownBefore ? 3u : 0u));
  EXPECT_EQ(renderer.LogLines().size(), 1u);
  EXPECT_EQ(Image()->BackBuffer(), c.shownBefore ? Address(good) : 0);
  if (c.shownBefore)
    EXPECT_EQ(ImageElement()->Width(), 16);
  else
    EXPECT_TRUE(std::isnan(ImageElement()->Width()));

  IDirect3DSurface9* next = c.fixedWithSamePointer ? bad : NewSurface(32, 24);
  Deliver(next, 32, 24);
  EXPECT_NO_THROW(Frame());
  EXPECT_EQ(Image()->BackBuffer(), Address(next));
  EXPECT_EQ(ImageElement()->Width(), 32);
  EXPECT_EQ(ImageElement()->Height(), 24);
  EXPECT_EQ(renderer.LogLines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DX9ExInvalidSizeTest,
    ::testing::Values(InvalidSizeCase{"NegativeWidth", -1, 16, true, false},
                      InvalidSizeCase{"NegativeHeight", 16, -5, true, true},
                      InvalidSizeCase{"BothOnTheFirstDelivery", -16, -16, false, true}),
    [](const ::testing::TestParamInfo<InvalidSizeCase>& info) { return info.param.name; });

// A null surface comes with nothing for the image to attach, so there is no rejected surface to
// log: a negative size with it logs nothing. The null surface keeps its rule (the flag stays
// raised, every frame renders, nothing is attached or marked dirty) and the size its mend (the
// image never takes a negative Width or Height; it keeps the size it had). The next good delivery
// is shown at its size.
TEST_P(DX9ExInvalidSizeTest, NullSurfaceWithANegativeSizeLogsNothingAndKeepsTheImageSize) {
  const InvalidSizeCase& c = GetParam();
  Connect();
  IDirect3DSurface9* good = NewSurface(16, 16);
  if (c.shownBefore) {
    Deliver(good, 16, 16);
    Frame();
    ASSERT_EQ(Image()->BackBuffer(), Address(good));
  }
  renderer.ClearCalls();
  const auto before = Image()->GetStats();

  Deliver(nullptr, c.width, c.height);
  for (int i = 0; i < 3; ++i)
    EXPECT_NO_THROW(Frame());
  EXPECT_EQ(renderer.LogLines().size(), 0u);
  // Replacing a surface, the null one raises the flag for good; with no surface before it is the
  // same pointer again, which changes nothing.
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), c.shownBefore ? 3u : 0u);
  EXPECT_EQ(Image()->GetStats().dirtyRects, before.dirtyRects);
  EXPECT_EQ(Image()->GetStats().backBufferChanges, before.backBufferChanges);
  EXPECT_EQ(Image()->LockCount(), 0);
  if (c.shownBefore) {
    EXPECT_EQ(ImageElement()->Width(), 16);
    EXPECT_EQ(ImageElement()->Height(), 16);
  } else {
    EXPECT_TRUE(std::isnan(ImageElement()->Width()));
    EXPECT_TRUE(std::isnan(ImageElement()->Height()));
  }

  IDirect3DSurface9* next = NewSurface(32, 24);
  Deliver(next, 32, 24);
  EXPECT_NO_THROW(Frame());
  EXPECT_EQ(Image()->BackBuffer(), Address(next));
  EXPECT_EQ(ImageElement()->Width(), 32);
  EXPECT_EQ(ImageElement()->Height(), 24);
  EXPECT_EQ(renderer.LogLines().size(), 0u);
}

}  // namespace
}  // namespace dx9ex_test
