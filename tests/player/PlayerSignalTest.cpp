#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "TempPath.h"
#include "examples/player/PngFile.h"

extern char** environ;

namespace player {
namespace {

using ::testing::HasSubstr;

// The player as a user runs it: its own process, its output on a pipe.
class PlayerProcess {
 public:
  explicit PlayerProcess(std::vector<std::string> args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
      return;
    args.insert(args.begin(), ORVEX_PLAYER_EXECUTABLE);
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    out_ = pipeFds[0];
  }
  ~PlayerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
      close(out_);
  }

  bool Started() const { return pid_ > 0; }
  // Reads the output until it holds `text`; false if the output ends (or 60 s pass) first.
  bool WaitForOutput(const std::string& text) {
    while (output_.find(text) == std::string::npos) {
      if (!ReadSome(60000))
        return false;
    }
    return true;
  }
  void Signal(int signal) { kill(pid_, signal); }
  // Reads to the end and waits for the exit; the exit status, or -1 if it did not exit itself.
  int Wait() {
    while (ReadSome(60000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd wait{out_, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) != 1)
      return false;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0)
      return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

TEST(PlayerSignalTest, CtrlCStopsTheRunAndStillReportsAndWritesItsFiles) {
  const std::string snapshot = testing::TempPath("player-sigint.png");
  const std::string json = testing::TempPath("player-sigint.json");
  std::remove(snapshot.c_str());
  std::remove(json.c_str());
  // Long enough that only the signal can end it in time.
  PlayerProcess player({"--hosts", "4", "--seconds", "600", "--no-progress", "--snapshot", snapshot,
                        "--json=" + json});
  ASSERT_TRUE(player.Started());
  ASSERT_TRUE(player.WaitForOutput("running;")) << player.Output();
  // Past the warm-up, so that the report has measured frames.
  ASSERT_TRUE(player.WaitForOutput("measuring;")) << player.Output();
  player.Signal(SIGINT);
  EXPECT_EQ(player.Wait(), 0) << player.Output();

  const std::string& out = player.Output();
  EXPECT_THAT(out, HasSubstr("stopped by Ctrl-C after"));
  EXPECT_THAT(out, HasSubstr("frame work ms:"));
  EXPECT_THAT(out, HasSubstr("shut-down: 0 registrations left, 0 renderers running"));
  EXPECT_THAT(out, HasSubstr("snapshot: " + snapshot));
  std::string error;
  EXPECT_TRUE(PngFile::Read(snapshot, error)) << error;
  std::ifstream file(json);
  std::stringstream text;
  text << file.rdbuf();
  const auto parsed = testing::JsonValue::Parse(text.str(), error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_TRUE((*parsed)["interrupted"].boolean);
  EXPECT_TRUE((*parsed)["shutdownClean"].boolean);
}

}  // namespace
}  // namespace player
