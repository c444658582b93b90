/*
 * Checks the player's command line from the words given to the exit code returned. The two ways of
 * writing an option are compared through ParseOptions alone; the other tests call PlayerMain
 * inside the test process, with string streams in place of the output and error streams, so that
 * each can be checked by itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "ScratchDirectory.h"
#include "examples/player/Player.h"

namespace player {
namespace {

using ::testing::HasSubstr;

TEST(PlayerCommandLineTest, OptEqualsValueMeansTheSameAsOptValue) {
  // Options and values alternate, since the loop below takes them two at a time; a flag without a
  // value would shift the pairs. Two of the values hold a '=' of their own.
  const std::vector<std::string> spaced = {
      "--hosts", "64",    "--fps",      "240",     "--min-fps", "200",      "--json",
      "r.json",  "--log", "a=b.log",    "--size",  "800x600",   "--frames", "10",
      "--mode",  "dx9",   "--snapshot", "x=1.png", "--scale",   "1.5"};
  std::vector<std::string> joined;
  // "--log" and "a=b.log" become "--log=a=b.log", which has to split at its first '='.
  for (std::size_t i = 0; i < spaced.size(); i += 2)
    joined.push_back(spaced[i] + "=" + spaced[i + 1]);
  // Both spellings meet the same expectations, which proves them equal to each other.
  for (const auto& args : {spaced, joined}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ParseResult parsed = ParseOptions(args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    const PlayerOptions& o = *parsed.options;
    EXPECT_EQ(o.hosts, 64);
    EXPECT_EQ(o.fps, 240);
    EXPECT_EQ(o.minFps, 200);
    EXPECT_EQ(o.jsonPath, "r.json");
    EXPECT_EQ(o.logPath, "a=b.log") << "only the first '=' splits";
    EXPECT_EQ(o.size.width, 800);
    EXPECT_EQ(o.frames, 10);
    EXPECT_EQ(o.mode, VideoMode::kDX9);
    EXPECT_EQ(o.snapshot, "x=1.png");
    EXPECT_EQ(o.scale, 1.5);
  }
}

TEST(PlayerCommandLineTest, BadValuesAndMisusedEqualsAreRefusedBeforeAnythingRuns) {
  // 65 hosts and 241 frames/s lie one above the 64 and 240 accepted in the test before. Nothing
  // after the '=' counts as an empty value, which is invalid, whereas an option that ends the line
  // has its value missing. An unknown option is named without its "=1".
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--hosts=65"}, "invalid value '65' for --hosts"},
      {{"--hosts="}, "invalid value '' for --hosts"},
      {{"--fps", "241"}, "invalid value '241' for --fps"},
      {{"--fps=0.5"}, "invalid value '0.5' for --fps"},
      {{"--min-fps", "0"}, "invalid value '0' for --min-fps"},
      {{"--min-fps=300"}, "invalid value '300' for --min-fps"},
      {{"--min-fps", "fast"}, "invalid value 'fast' for --min-fps"},
      {{"--min-fps"}, "missing value for --min-fps"},
      {{"--json", ""}, "empty path for --json"},
      {{"--json="}, "empty path for --json"},
      {{"--window=yes"}, "--window takes no value"},
      {{"--no-snapshot=1"}, "--no-snapshot takes no value"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(PlayerMain(args, out, err), kExitBadArguments);
    EXPECT_THAT(err.str(), HasSubstr(message));
    EXPECT_EQ(out.str(), "");
  }
}

TEST(PlayerCommandLineTest, AMeasuredRateBelowMinFpsExitsWithItsOwnCode) {
  // The clock runs at 30 frames/s: a floor of 200 cannot be met, one of 1 always is.
  const std::pair<std::string, int> cases[] = {{"200", kExitBelowMinFps}, {"1", 0}};
  for (const auto& [floor, code] : cases) {
    SCOPED_TRACE("--min-fps " + floor);
    std::ostringstream out;
    std::ostringstream err;
    // 15 frames at 30 frames/s take about half a second, enough to measure a rate without slowing
    // the tests much.
    EXPECT_EQ(PlayerMain({"--hosts", "1", "--fps", "30", "--frames", "15", "--no-snapshot",
                          "--min-fps=" + floor},
                         out, err),
              code)
        << err.str();
    EXPECT_THAT(out.str(), HasSubstr("rate: ")) << "the report is printed either way";
    // A missed floor has to be explained on the error stream, and a met one must leave that stream
    // empty.
    if (code != 0) {
      EXPECT_THAT(err.str(), HasSubstr("below --min-fps " + floor));
    } else {
      EXPECT_EQ(err.str(), "");
    }
  }
}

TEST(PlayerCommandLineTest, AnUnwritablePathIsABadArgumentFoundBeforeTheRun) {
  const testing::ScratchDirectory files;
  // Ends in a slash so that file names can be appended; the directory itself is not created here.
  const std::string missing = files.Path("no-such-dir/");
  const std::string existing = files.Path("player-keep.png");
  {
    // The end of the block closes the stream, so the text is in the file before the player looks
    // at it.
    std::ofstream keep(existing);
    keep << "keep me";
  }
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--snapshot", missing + "a.png"}, missing + "a.png: No such file or directory"},
      {{"--json", missing + "a.json"}, missing + "a.json: No such file or directory"},
      {{"--log", missing + "a.log"}, missing + "a.log: No such file or directory"},
      {{"--csv", missing + "a.csv"}, missing + "a.csv: No such file or directory"},
      // A good snapshot path is not clobbered by the check that the JSON's fails.
      {{"--snapshot", existing, "--json", missing + "b.json"}, missing + "b.json"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // These ask for a real run, so an empty output below shows that the path was refused first.
    std::vector<std::string> all = {"--hosts", "1", "--frames", "600"};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(PlayerMain(all, out, err), kExitBadArguments);
    EXPECT_THAT(err.str(), HasSubstr("cannot"));
    EXPECT_THAT(err.str(), HasSubstr(reason));
    EXPECT_EQ(out.str(), "") << "nothing ran and nothing was reported";
  }
  // Read after the last case, which named this file as its snapshot: an opening that truncates
  // would have left it empty.
  std::ifstream kept(existing);
  std::string content;
  std::getline(kept, content);
  EXPECT_EQ(content, "keep me");
}

}  // namespace
}  // namespace player
