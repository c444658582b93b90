/*
 * Starts the player as a child process and collects its standard output from a pipe or a
 * pseudo-terminal. Nothing is read in the background: the collected text grows only while
 * WaitForOutput or Wait runs, both through ReadSome.
 */
#include "PlayerProcessPosix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace player::testing {

PlayerProcess::PlayerProcess(std::vector<std::string> args, Stdout output) {
  int pipeFds[2];
  if (output == Stdout::kPipe) {
    if (pipe(pipeFds) != 0)
      return;
  } else {
    // The terminal's controller end is read here; the player writes to its other end.
    pipeFds[0] = posix_openpt(O_RDWR | O_NOCTTY);
    // The other end can be opened only after these two calls.
    if (pipeFds[0] < 0 || grantpt(pipeFds[0]) != 0 || unlockpt(pipeFds[0]) != 0)
      return;
    pipeFds[1] = open(ptsname(pipeFds[0]), O_RDWR | O_NOCTTY);
    if (pipeFds[1] < 0)
      return;
    termios mode{};
    tcgetattr(pipeFds[1], &mode);
    cfmakeraw(&mode);  // the bytes as written: no newline translation
    tcsetattr(pipeFds[1], TCSANOW, &mode);
  }
  args.insert(args.begin(), ORVEX_PLAYER_EXECUTABLE);
  // Points into the strings of `args`, which must not change from here to the spawn.
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  // The id is unspecified after a failed spawn, so it is set back.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While this copy stayed open, the pipe would never report its end.
  close(pipeFds[1]);
  out_ = pipeFds[0];
}

PlayerProcess::~PlayerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0)
    close(out_);
}

bool PlayerProcess::WaitForOutput(const std::string& text) {
  while (output_.find(text) == std::string::npos) {
    if (!ReadSome(60000))
      return false;
  }
  return true;
}

void PlayerProcess::Signal(int signal) {
  kill(pid_, signal);
}

int PlayerProcess::Wait() {
  // Emptied before waiting, because a player blocked on a full pipe would never exit.
  while (ReadSome(60000)) {
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  // Keeps the destructor from killing an id the system may have given to another process.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PlayerProcess::ReadSome(int timeoutMs) {
  pollfd wait{out_, POLLIN, 0};
  if (poll(&wait, 1, timeoutMs) != 1)
    return false;
  char buffer[4096];
  const ssize_t n = read(out_, buffer, sizeof buffer);
  if (n <= 0)
    return false;  // a terminal's end reads as an error (EIO) once the player has closed it
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace player::testing
