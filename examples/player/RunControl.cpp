/*
 * Turns the stopping signals into one process-wide flag for the frame loop to poll, and probes
 * output paths. The flag and the saved handlers are shared statics, so a second live object would
 * clear the first one's flag and overwrite the handlers it has to restore.
 */
#include "examples/player/RunControl.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace player {

namespace {

// The first stopping signal, 0 for none: set by the handler, read by the frame loop.
// Lock-free, so the handler may store to it.
std::atomic<int> sStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction sPrevious[std::size(kStopSignals)]{};

extern "C" void OnStopSignal(int signal) {
  int none = 0;
  // Succeeds only while the flag is 0, so SIGTERM after SIGINT still reports "Ctrl-C".
  sStopSignal.compare_exchange_strong(none, signal);
}

}  // namespace

RunControl::RunControl() {
  // Cleared before the handlers go in, so a signal that arrives during installation is kept.
  sStopSignal.store(0);
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Lets interrupted system calls such as file writes resume where they can, instead of failing
  // with EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &action, &sPrevious[i]);
}

RunControl::~RunControl() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &sPrevious[i], nullptr);
}

bool RunControl::StopRequested() const noexcept {
  return sStopSignal.load() != 0;
}

const char* RunControl::StopCause() const noexcept {
  switch (sStopSignal.load()) {
    case SIGINT:
      return "Ctrl-C";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "";
  }
}

bool RunControl::CheckWritable(const std::string& path, std::string& error) {
  // O_EXCL tells a file made here, which is removed again, from an existing one, which is reopened
  // without O_TRUNC and keeps its contents.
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
