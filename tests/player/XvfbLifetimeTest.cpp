#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "Xvfb.h"

namespace player::testing {
namespace {

// A test killed mid-run (as a timeout kills it: SIGKILL, no destructor) takes its display
// server with it.
TEST(XvfbLifetimeTest, TheServerEndsWhenTheProcessThatStartedItIsKilled) {
  if (!Xvfb::Installed())
    GTEST_SKIP() << "Xvfb is not installed";
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // The killed test: starts a server, says which, then waits to be killed.
    close(report[0]);
    Xvfb xvfb;
    std::string error;
    const pid_t server = xvfb.Start(error) ? xvfb.Pid() : -1;
    if (write(report[1], &server, sizeof server) != sizeof server)
      _exit(1);
    for (;;)
      pause();
  }
  close(report[1]);
  pid_t server = -1;
  ASSERT_EQ(read(report[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
  close(report[0]);
  ASSERT_GT(server, 0) << "the server did not start";

  // Watched before the kill, so that its end cannot be missed.
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
  ASSERT_GE(watch, 0);
  ASSERT_EQ(kill(test, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFSIGNALED(status));

  pollfd ended{watch, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 10000), 1) << "the server outlived the killed test";
  close(watch);
  if (ended.revents == 0)
    kill(server, SIGKILL);
}

}  // namespace
}  // namespace player::testing
