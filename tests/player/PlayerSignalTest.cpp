// Stopping a run early, each way this platform has: the run ends with its own exit code and
// still reports and writes its files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "JsonValue.h"
#include "PlayerStop.h"
#include "ScratchDirectory.h"
#include "examples/player/Player.h"
#include "examples/player/PngFile.h"

namespace player::testing {
namespace {

using ::testing::HasSubstr;

// Each parameter is one entry of StopWays(). The fixture holds no state, so every way goes through
// the whole test with a player and scratch files of its own.
class PlayerStopTest : public ::testing::TestWithParam<StopWay> {};

TEST_P(PlayerStopTest, AStopEndsTheRunWithItsOwnCodeAndStillReportsAndWritesItsFiles) {
  const StopWay& way = GetParam();
  const ScratchDirectory files;
  const std::string snapshot = files.Path("player-stop.png");
  const std::string json = files.Path("player-stop.json");
  const std::string csv = files.Path("player-stop.csv");
  // Long enough that only the stop can end it in time.
  const std::unique_ptr<PlayerProcess> player =
      StartStoppable({"--hosts", "4", "--seconds", "600", "--no-progress", "--snapshot", snapshot,
                      "--json=" + json, "--csv", csv});
  ASSERT_TRUE(player->Started());
  ASSERT_TRUE(player->WaitForOutput("running;")) << player->Output();
  // Past the warm-up, so that the report has measured frames.
  ASSERT_TRUE(player->WaitForOutput("measuring;")) << player->Output();
  std::string error;
  // The result is only kept here and asserted after Wait() and StopDone(): a failed ASSERT returns
  // from the test at once and would skip both.
  const bool sent = Stop(*player, way, error);
  const int code = player->Wait();
  StopDone();
  ASSERT_TRUE(sent) << error;
  EXPECT_EQ(code, kExitInterrupted) << player->Output();

  const std::string out = player->Output();
  // The cause is matched between fixed words, so a cause of "Ctrl-C" needs "stopped by Ctrl-C
  // after" in the output.
  EXPECT_THAT(out, HasSubstr("stopped by " + way.cause + " after"));
  EXPECT_THAT(out, HasSubstr("frame work ms:"));
  EXPECT_THAT(out, HasSubstr("shut-down: 0 registrations left, 0 renderers running"));
  EXPECT_THAT(out, HasSubstr("snapshot: " + snapshot));
  EXPECT_THAT(out, HasSubstr("csv: " + csv));
  // The output only names the snapshot; reading it back shows that the stopped run left a PNG that
  // decodes.
  EXPECT_TRUE(PngFile::Read(snapshot, error)) << error;
  std::ifstream file(json);
  std::stringstream text;
  text << file.rdbuf();
  const auto parsed = JsonValue::Parse(text.str(), error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_TRUE((*parsed)["interrupted"].boolean);
  EXPECT_EQ((*parsed)["stopCause"].text, way.cause);
  EXPECT_EQ((*parsed)["exitCode"].number, kExitInterrupted);
  EXPECT_TRUE((*parsed)["shutdownClean"].boolean);
  // A missing file needs no check of its own: getline then leaves the header empty and the match
  // below fails. The rows after the header are not looked at.
  std::ifstream rows(csv);
  std::string header;
  std::getline(rows, header);
  EXPECT_THAT(header, HasSubstr("record,repetition,frame"));
}

INSTANTIATE_TEST_SUITE_P(Ways, PlayerStopTest, ::testing::ValuesIn(StopWays()),
                         [](const ::testing::TestParamInfo<StopWay>& info) {
                           // The name becomes part of the test's name, so GoogleTest needs it
                           // unique among the ways, not empty, and made of letters, digits and
                           // underscores.
                           return info.param.name;
                         });

}  // namespace
}  // namespace player::testing
