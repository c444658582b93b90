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
INSTANTIATE_TEST_SUITE_P(
    Scales, DXVAFrameSizeTest,
    ::testing::Values(FrameSizeCase{"Width6830AtScale2_3", 2.3, 6830, 360, 15708, 828},
                      FrameSizeCase{"Height6830AtScale2_3", 2.3, 360, 6830, 828, 15708},
                      FrameSizeCase{"Width5122_5AtScale1_2", 1.2, 5122.5, 640, 6146, 768},
                      FrameSizeCase{"Height5122_5AtScale1_2", 1.2, 640, 5122.5, 768, 6146}),
    [](const ::testing::TestParamInfo<FrameSizeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dxva_test
