/*
 * Checks how command-line words become player options and how wrong ones are refused. Refusals go
 * through PlayerMain, whose exit code, output and error text are compared separately; the option
 * fields are read from the result of ParseOptions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "ScratchDirectory.h"
#include "examples/player/Player.h"

namespace player {
namespace {

using ::testing::HasSubstr;

// One command line and a part of the error text it must give; the rest of that text is left open.
struct BadArguments {
  std::vector<std::string> args;
  std::string message;
};

TEST(PlayerArgumentsTest, BadArgumentsGetAClearMessageAndExitCode2) {
  // The values are wrong in different ways: out of range, not whole, not a number, too many digits
  // for a 64-bit integer, or in conflict with another option. "%n%n%s" must come back character by
  // character, which it would not if the message were used as a printf format.
  const BadArguments cases[] = {
      {{"--hosts", "0"}, "invalid value '0' for --hosts"},
      {{"--hosts", "65"}, "invalid value '65' for --hosts"},
      {{"--hosts", "2.5"}, "invalid value '2.5' for --hosts"},
      {{"--hosts"}, "missing value for --hosts"},
      {{"--mode", "fast"}, "invalid value 'fast' for --mode"},
      {{"--adapter", "vga"}, "invalid value 'vga' for --adapter"},
      {{"--scale", "0"}, "invalid value '0' for --scale"},
      {{"--scale", "nan"}, "invalid value 'nan' for --scale"},
      {{"--fps", "1e9"}, "invalid value '1e9' for --fps"},
      {{"--seconds", "-1"}, "invalid value '-1' for --seconds"},
      {{"--frames", "0"}, "invalid value '0' for --frames"},
      {{"--frames", "99999999999999999999"}, "invalid value '99999999999999999999' for --frames"},
      {{"--frames", "10", "--seconds", "1"}, "give --seconds or --frames, not both"},
      {{"--size", "10x10"}, "invalid value '10x10' for --size"},
      {{"--resize", "800"}, "invalid value '800' for --resize"},
      {{"--snapshot", ""}, "empty path for --snapshot"},
      {{"--double-rendering", "1.5"}, "invalid value '1.5' for --double-rendering"},
      {{"--frames", "%n%n%s"}, "invalid value '%n%n%s' for --frames"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"player.png"}, "unknown option 'player.png'"},
  };
  for (const BadArguments& c : cases) {
    // The cases fail at the same lines, so the trace tells which arguments were in use.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::ostringstream out;
    std::ostringstream err;
    // The number itself is compared, not the named constant, so a change of the constant shows up
    // here.
    EXPECT_EQ(PlayerMain(c.args, out, err), 2);
    EXPECT_THAT(err.str(), HasSubstr(c.message));
    EXPECT_EQ(out.str(), "") << "nothing may run";
  }
}

// The numbers, sizes and paths all differ from each other, so a value stored in the wrong field is
// noticed. --seconds is left out because it cannot be combined with --frames.
TEST(PlayerArgumentsTest, EveryOptionReachesItsField) {
  const ParseResult parsed = ParseOptions({"--hosts",
                                           "9",
                                           "--mode",
                                           "dxvahd",
                                           "--adapter",
                                           "dx9",
                                           "--scale",
                                           "1.5",
                                           "--fps",
                                           "30",
                                           "--frames",
                                           "12",
                                           "--size",
                                           "800x600",
                                           "--resize",
                                           "640x480",
                                           "--snapshot",
                                           "a.png",
                                           "--window",
                                           "--log",
                                           "b.log",
                                           "--no-progress",
                                           "--double-rendering",
                                           "0.25"});
  // Must stop the test on failure, as the next line dereferences the options.
  ASSERT_TRUE(parsed.options) << parsed.error;
  const PlayerOptions& o = *parsed.options;
  EXPECT_EQ(o.hosts, 9);
  EXPECT_EQ(o.mode, VideoMode::kDXVAHD);
  EXPECT_EQ(o.adapter, Adapter::kDX9Only);
  // 1.5, like 0.25 below, is exact in binary, so comparing for equality is sound.
  EXPECT_EQ(o.scale, 1.5);
  EXPECT_EQ(o.fps, 30);
  EXPECT_EQ(o.frames, 12);
  EXPECT_EQ(o.size.width, 800);
  EXPECT_EQ(o.size.height, 600);
  // The resize is optional, and the lines below dereference it.
  ASSERT_TRUE(o.resize);
  EXPECT_EQ(o.resize->width, 640);
  EXPECT_EQ(o.resize->height, 480);
  EXPECT_EQ(o.snapshot, "a.png");
  EXPECT_TRUE(o.window);
  EXPECT_EQ(o.logPath, "b.log");
  EXPECT_FALSE(o.progress);
  EXPECT_EQ(o.doubleRendering, 0.25);
}

TEST(PlayerArgumentsTest, AnUnwritableSnapshotIsABadArgumentWithItsReason) {
  const testing::ScratchDirectory files;
  std::ostringstream out;
  std::ostringstream err;
  // One host and two frames keep the run short should the path be accepted after all. The
  // directory in the path is never made by this test, so the file cannot be created.
  const int result = PlayerMain(
      {"--frames", "2", "--hosts", "1", "--snapshot", files.Path("no-such-dir/x.png")}, out, err);
  EXPECT_EQ(result, kExitBadArguments);
  EXPECT_THAT(err.str(), HasSubstr("cannot write"));
  EXPECT_THAT(err.str(), HasSubstr("no-such-dir/x.png"));
}

}  // namespace
}  // namespace player
