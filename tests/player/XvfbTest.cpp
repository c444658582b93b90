// The display server a test starts must not outlive the test, also when the test is killed
// (a CTest timeout sends SIGKILL, and no destructor runs).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Xvfb.h"

namespace player {
namespace {

// Waits up to `timeoutMs` for the process behind `pidfd` to end.
bool EndsWithin(int pidfd, int timeoutMs) {
  pollfd wait{pidfd, POLLIN, 0};
  return poll(&wait, 1, timeoutMs) == 1;
}

TEST(XvfbTest, ATestKilledMidRunTakesItsDisplayServerWithIt) {
  if (!testing::Xvfb::Installed())
    GTEST_SKIP() << "Xvfb is not installed";
  // Whatever the killed test leaves behind becomes this process's child, so that it can be
  // waited for here and never outlives this test either.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // The test being killed: it starts its display, says which server it is, and blocks
    // mid-run until it is killed.
    close(report[0]);
    testing::Xvfb display;
    std::string error;
    const pid_t server = display.Start(error) ? display.Pid() : -1;
    if (write(report[1], &server, sizeof server) != sizeof server)
      _exit(1);
    while (true)
      pause();
  }
  close(report[1]);
  pid_t server = -1;
  pollfd started{report[0], POLLIN, 0};
  const bool reported =
      poll(&started, 1, 30000) == 1 && read(report[0], &server, sizeof server) == sizeof server;
  close(report[0]);
  if (!reported || server <= 0) {
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    FAIL() << "the test's display did not start";
  }
  const int serverFd = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
  ASSERT_GE(serverFd, 0) << "the display server is not running";
  ASSERT_FALSE(EndsWithin(serverFd, 0)) << "the display server ended before the test was killed";

  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);

  const bool serverEnded = EndsWithin(serverFd, 10000);
  if (!serverEnded)
    kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  close(serverFd);
  EXPECT_TRUE(serverEnded) << "the display server outlived the killed test";
}

}  // namespace
}  // namespace player
