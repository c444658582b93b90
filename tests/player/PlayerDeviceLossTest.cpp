#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "examples/player/Player.h"
#include "examples/player/PlayerOptions.h"

namespace player {
namespace {

// A run that loses its devices again and again: every host keeps showing its stream, every line
// the presenters log is one of their own (none says that a surface was refused: a removed
// device's surface is not), and the shut-down is clean, the memory pressure back to 0.
TEST(PlayerDeviceLossTest, HostsRecoverFromEachLossWithTheirOwnLinesAndShutDownClean) {
  PlayerOptions options;
  options.frames = 120;
  options.loseDeviceEvery = 0.4;
  options.snapshot.clear();
  options.progress = false;
  const testing::ScratchDirectory files;
  options.logPath = files.Path("player-device-loss.log");
  std::ostringstream out;

  const PlayerReport report = RunPlayer(options, out);

  EXPECT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  EXPECT_TRUE(report.shutdownClean) << out.str();
  EXPECT_EQ(report.memoryPressureAfterShutdown, 0);
  EXPECT_NE(out.str().find("device losses: "), std::string::npos) << out.str();
  ASSERT_EQ(report.hosts.size(), 4u);
  for (const HostReport& host : report.hosts) {
    SCOPED_TRACE("host " + std::to_string(host.index));
    EXPECT_GT(host.engine.devicesLost, 0u);
    EXPECT_GT(host.newImages, 0u);
  }

  // "[level] stream n, control type/id: line": each line at its level, in its presenter's form.
  const std::vector<std::regex> allowed = {
      std::regex(
          R"(\[2048\] .*: DX9ExVideoControl::onRegisterRenderParamsChanged [0-9.]+ x [0-9.]+)"),
      std::regex(R"(\[2048\] .*: DX9ExVideoControl::updateWindow -?[0-9]+)"),
      std::regex(R"(\[4\] .*: DX9ExVideoControl::updateWindow error -?[0-9]+)"),
      std::regex(R"(\[2\] .*: DX9ExVideoControl::onRendering error rendering frame -?[0-9]+)"),
      std::regex(R"(\[2\] .*: DX9ExVideoControl::onRendering recreated video objects\.)"),
      std::regex(
          R"(\[2\] .*: DXVAVideoControl::onRendering control [0-9]+ error rendering frame -?[0-9]+)"),
      std::regex(R"(\[2\] .*: DXVAVideoControl::onRendering TryLock failed control [0-9]+)"),
      std::regex(R"(\[2048\] .*: DXVAVideoControl::onUnloaded control [0-9]+)"),
  };
  std::ifstream log(options.logPath);
  ASSERT_TRUE(log) << options.logPath;
  std::string line;
  std::size_t lines = 0;
  std::size_t removals = 0;
  while (std::getline(log, line)) {
    ++lines;
    bool known = false;
    for (const std::regex& form : allowed)
      known = known || std::regex_match(line, form);
    EXPECT_TRUE(known) << line;
    removals += line.find("error rendering frame 4") != std::string::npos ? 1 : 0;
  }
  EXPECT_GT(lines, 0u);
  EXPECT_GE(removals, report.hosts.size());
}

TEST(PlayerDeviceLossTest, TheOptionTakesSecondsWithinItsRange) {
  const ParseResult parsed = ParseOptions({"--lose-device-every", "2.5"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->loseDeviceEvery, 2.5);
  EXPECT_FALSE(ParseOptions({}).options->loseDeviceEvery);
  for (const char* bad : {"0", "0.05", "abc", "4000"}) {
    const ParseResult refused = ParseOptions({"--lose-device-every", bad});
    EXPECT_FALSE(refused.options) << bad;
    EXPECT_NE(refused.error.find("--lose-device-every"), std::string::npos) << refused.error;
  }
}

}  // namespace
}  // namespace player
