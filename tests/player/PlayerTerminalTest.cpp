// The player on a terminal, as a user runs it from a shell: the updating progress line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "PlayerProcessPosix.h"

namespace player::testing {
namespace {

TEST(PlayerTerminalTest, TheProgressLineGivesItsLineBackToEachMessage) {
  // 2 s at 60 frames/s: the warm-up of 24 frames ends after the first progress line (every
  // 250 ms).
  PlayerProcess player({"--hosts", "1", "--seconds", "2", "--no-snapshot"},
                       PlayerProcess::Stdout::kTerminal);
  ASSERT_TRUE(player.Started());
  EXPECT_EQ(player.Wait(), 0) << player.Output();
  const std::string out = player.Output();
  const std::size_t progress = out.find("\rframe ");
  const std::size_t measuring = out.find("measuring;");
  ASSERT_NE(progress, std::string::npos) << "no progress line on a terminal:\n" << out;
  ASSERT_NE(measuring, std::string::npos) << out;
  ASSERT_LT(progress, measuring) << "the case to check did not come about:\n" << out;
  // Each message starts a line of its own: after a newline, or after the progress line has
  // been wiped (carriage return, erase to the end of the line).
  for (const char* message : {"measuring;", "rate:", "frame work ms:"}) {
    SCOPED_TRACE(message);
    const std::size_t at = out.find(message);
    ASSERT_NE(at, std::string::npos) << out;
    const bool afterNewline = at > 0 && out[at - 1] == '\n';
    const bool afterWipe = at >= 4 && out.compare(at - 4, 4, "\r\x1b[K") == 0;
    EXPECT_TRUE(afterNewline || afterWipe) << ::testing::PrintToString(out.substr(0, at + 12));
  }
}

}  // namespace
}  // namespace player::testing
