#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/runtime/GCTesting.h"
#include "tests/dx9ex/DX9ExFixture.h"
#include "tests/support/LineForms.h"
#include "tests/support/StandInSurfaces.h"

// Rejections in words of the test's own choosing (long ones, percent signs), which only our own
// Direct3D can script; the platform's own rejections run everywhere.
namespace dx9ex_test {
namespace {

using test_surfaces::StandIn;
using ::testing::ElementsAre;

std::string WindowLine(std::intptr_t handle) {
  return "DX9ExVideoControl::updateWindow " + std::to_string(static_cast<std::int32_t>(handle));
}

std::int64_t PressureAdded() {
  std::int64_t sum = 0;
  for (const auto& call : platform::runtime::testing::MemoryPressureCalls())
    if (call.kind == platform::runtime::testing::MemoryPressureCall::Kind::kAdd)
      sum += call.bytes;
  return sum;
}

TEST_F(DX9ExTest, RejectedSurfaceLogsOnceUnlocksAndIsRetriedWithTheWindow) {
  Connect();
  platform::runtime::testing::ClearMemoryPressureCalls();
  IDirect3DSurface9* surface = NewSurface(16, 16);
  // Longer than a 128-byte line, with percent signs up to its last character: the line is
  // composed to its full length and the message prints as it stands.
  const std::string message =
      "Surface format 100% unsupported (%d %s): the image takes only surfaces that it can share "
      "with composition, and this one is neither lockable nor shareable at 100%";
  ASSERT_GT(message.size(), 128u);
  StandIn(surface)->SetRejection(message);
  Deliver(surface, 16, 16);
  Frame();

  EXPECT_THAT(renderer.LogLines(4), ElementsAre("DX9ExVideoControl::onRendering " + message));
  EXPECT_EQ(renderer.LogLines().size(), 1u);
  EXPECT_EQ(Image()->LockCount(), 0);
  EXPECT_EQ(Image()->GetStats().rejections, 1u);
  EXPECT_EQ(Image()->GetStats().dirtyRects, 0u);
  EXPECT_EQ(PressureAdded(), 0);

  StandIn(surface)->SetRejection("");
  renderer.ClearCalls();
  Frame();
  const auto calls = renderer.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, Op::kLog);
  EXPECT_EQ(calls[0].level, 2048);
  EXPECT_EQ(calls[0].text, WindowLine(As32BitWindow(window->NativeHandle())));
  EXPECT_EQ(calls[1].op, Op::kSetWindow);
  EXPECT_EQ(calls[2].op, Op::kRenderFrame);
  EXPECT_EQ(Image()->BackBuffer(), reinterpret_cast<std::intptr_t>(surface));
  EXPECT_EQ(Image()->GetStats().dirtyRects, 1u);
}

// Longer than a 128-byte line, with percent signs (and conversions) up to its last character:
// composed whole, and passed as the format with its percent signs doubled.
TEST_F(DX9ExTest, RejectedSurfaceLineWithALongMessageAndPercentSignsHasItsLevelAndForm) {
  const std::string message =
      "Surface 100% unusable (%d %s %n): the image shows only render targets of a 9Ex device in a "
      "format composition takes, and this surface is none of that at 100%";
  ASSERT_GT(message.size(), 128u);
  IDirect3DSurface9* surface = NewSurface(16, 16);
  StandIn(surface)->SetRejection(message);
  Connect();
  Deliver(surface, 16, 16);
  Frame();
  line_forms::ExpectLoggedOnceAs(renderer,
                                 line_forms::Sized(4, "DX9ExVideoControl::onRendering " + message));
}

// The image is marked dirty only with a surface delivered and a back buffer of some width and
// some height. Our Direct3D makes surfaces with a zero dimension, which the platform's refuses to
// make; with them each of the three conditions fails on its own: a null delivery after a shown
// surface, a 16 x 0 and a 0 x 16 surface. Each is attached and reported as usual.
struct DegenerateSizeCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  bool thenNull;  // a null surface delivered after it
  std::uint64_t dirtyRects;
};

class DX9ExDegenerateSizeTest : public DX9ExTest,
                                public ::testing::WithParamInterface<DegenerateSizeCase> {};

TEST_P(DX9ExDegenerateSizeTest, ImageIsMarkedDirtyOnlyWithABackBufferOfSomeArea) {
  const DegenerateSizeCase& c = GetParam();
  Connect();
  platform::runtime::testing::ClearMemoryPressureCalls();
  IDirect3DSurface9* surface = NewSurface(c.width, c.height);
  Deliver(surface, static_cast<std::int32_t>(c.width), static_cast<std::int32_t>(c.height));
  EXPECT_NO_THROW(Frame());
  if (c.thenNull) {
    Deliver(nullptr, 0, 0);
    EXPECT_NO_THROW(Frame());
  }
  FrameNotice();
  EXPECT_NO_THROW(Frame());

  EXPECT_EQ(Image()->BackBuffer(), Address(surface));
  EXPECT_EQ(Image()->PixelWidth(), static_cast<std::int32_t>(c.width));
  EXPECT_EQ(Image()->PixelHeight(), static_cast<std::int32_t>(c.height));
  EXPECT_EQ(Image()->GetStats().dirtyRects, c.dirtyRects);
  EXPECT_EQ(Image()->LockCount(), 0);
  EXPECT_EQ(PressureAdded(), static_cast<std::int64_t>(c.width) * c.height * 4);
  EXPECT_TRUE(renderer.LogLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, DX9ExDegenerateSizeTest,
                         ::testing::Values(DegenerateSizeCase{"SomeArea", 16, 16, false, 2},
                                           DegenerateSizeCase{"NullAfterSomeArea", 16, 16, true, 1},
                                           DegenerateSizeCase{"NoHeight", 16, 0, false, 0},
                                           DegenerateSizeCase{"NoWidth", 0, 16, false, 0}),
                         [](const ::testing::TestParamInfo<DegenerateSizeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace dx9ex_test
