#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/dxva/DXVAFixture.h"

namespace dxva_test {
namespace {

// Canvas sizes at non-integer device scales whose size in device pixels lies just below a whole
// number in double arithmetic. Rounded first to x87 extended precision and then to double, the
// product of size and dpi lands on the whole number instead, and the frame would ask for one
// pixel more than the target computes.
struct FrameSizeCase {
  const char* name;
  double scale;
  double width;  // the window's, which its Canvas fills
  double height;
  std::uint32_t deviceWidth;  // truncated (size x scale x 96) / 96, in double arithmetic
  std::uint32_t deviceHeight;
};

void PrintTo(const FrameSizeCase& c, std::ostream* os) {
  *os << c.name;
}

class DXVAFrameSizeTest : public DXVATest, public ::testing::WithParamInterface<FrameSizeCase> {
 protected:
  void SetUp() override {
    const FrameSizeCase& c = GetParam();
    Show(c.scale, c.width, c.height);
  }
};

TEST_P(DXVAFrameSizeTest, FrameAsksForTheSizeRoundedAsDoubles) {
  const FrameSizeCase& c = GetParam();
  Connect();
  Frame();
  const std::vector<ScriptableRenderer::Call> calls = renderer.Calls(Op::kRenderFrame);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].width, c.deviceWidth);
  EXPECT_EQ(calls[0].height, c.deviceHeight);
}

// 6830 x 220.79999999999998 = 1508063.99999999988... rounds to 1508063.9999999998 in double, but
// to 1508064 by way of extended precision; likewise 5122.5 x 115.19999999999999 and 590112.
INSTANTIATE_TEST_SUITE_P(Scales, DXVAFrameSizeTest,
                         ::testing::Values(FrameSizeCase{.name = "Width6830AtScale2_3",
                                                         .scale = 2.3,
                                                         .width = 6830,
                                                         .height = 360,
                                                         .deviceWidth = 15708,
                                                         .deviceHeight = 828},
                                           FrameSizeCase{.name = "Height6830AtScale2_3",
                                                         .scale = 2.3,
                                                         .width = 360,
                                                         .height = 6830,
                                                         .deviceWidth = 828,
                                                         .deviceHeight = 15708},
                                           FrameSizeCase{.name = "Width5122_5AtScale1_2",
                                                         .scale = 1.2,
                                                         .width = 5122.5,
                                                         .height = 640,
                                                         .deviceWidth = 6146,
                                                         .deviceHeight = 768},
                                           FrameSizeCase{.name = "Height5122_5AtScale1_2",
                                                         .scale = 1.2,
                                                         .width = 640,
                                                         .height = 5122.5,
                                                         .deviceWidth = 768,
                                                         .deviceHeight = 6146}),
                         [](const ::testing::TestParamInfo<FrameSizeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace dxva_test
