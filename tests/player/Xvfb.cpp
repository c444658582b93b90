#include "Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

extern char** environ;

namespace player::testing {

namespace {

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

}  // namespace

bool Xvfb::Installed() {
  return !FindOnPath("Xvfb").empty();
}

bool Xvfb::Start(std::string& error) {
  const std::string program = FindOnPath("Xvfb");
  if (program.empty()) {
    error = "Xvfb is not installed";
    return false;
  }
  int ready[2];
  if (pipe(ready) != 0) {
    error = "pipe failed";
    return false;
  }
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  const std::string fd = std::to_string(ready[1]);
  std::vector<std::string> args = {program, "-displayfd",   fd,          "-screen",
                                   "0",     "1920x1200x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Forked by hand rather than spawned: the server must die with this process even when it is
  // killed (a test timeout sends SIGKILL, and no destructor runs), so the child asks for a
  // parent-death signal before it becomes the server. Only async-signal-safe calls after fork.
  const pid_t parent = getpid();
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = fork();
  if (pid_ == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
      _exit(127);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  const int spawned = pid_ > 0 ? 0 : -1;
  if (devNull >= 0)
    close(devNull);
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    pid_ = -1;
    error = "cannot start Xvfb";
    return false;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(ready[0]);
  if (number.empty() || c != '\n') {
    error = "Xvfb did not report a display";
    return false;
  }
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

}  // namespace player::testing
