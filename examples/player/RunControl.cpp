#include "examples/player/RunControl.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace player {

namespace {

// Set by the handler, read by the frame loop. Lock-free, so the handler may store to it.
std::atomic<bool> sStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct sigaction sPrevious {};

extern "C" void OnInterrupt(int) {
  sStopRequested.store(true);
}

}  // namespace

RunControl::RunControl() {
  sStopRequested.store(false);
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &sPrevious);
}

RunControl::~RunControl() {
  sigaction(SIGINT, &sPrevious, nullptr);
}

bool RunControl::StopRequested() const noexcept {
  return sStopRequested.load();
}

bool RunControl::CheckWritable(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const bool created = fd >= 0;
  if (!created && errno == EEXIST)
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  if (created)
    unlink(path.c_str());
  return true;
}

}  // namespace player
