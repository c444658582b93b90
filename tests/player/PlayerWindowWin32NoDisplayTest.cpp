#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "examples/player/Player.h"

namespace player {
namespace {

using ::testing::HasSubstr;

// This suite runs where no display is (Wine without an X server, windows from its null graphics
// driver, no Direct3D): --window must say so, with the step that failed, before anything runs.
TEST(PlayerWindowTest, WithoutAUsableDisplayWindowFailsAtOnceAndReportsNothing) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = PlayerMain({"--window", "--frames", "600", "--no-snapshot"}, out, err);
  EXPECT_EQ(code, kExitFailed);
  EXPECT_THAT(err.str(), HasSubstr("--window: no display to "));
  EXPECT_THAT(err.str(), HasSubstr(" failed, "));
  EXPECT_EQ(out.str(), "") << "no run and no report of zeros";
}

}  // namespace
}  // namespace player
