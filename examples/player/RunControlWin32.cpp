// Stopping a run and checking its paths on Windows: the console's control handler takes the
// place of SIGINT, and the C runtime's own open() gives the same reasons as on POSIX systems.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "examples/player/RunControl.h"

namespace player {

namespace {

// The first stopping event plus one, 0 for none: set by the handler, which the system runs on
// a thread of its own; read by the frame loop.
std::atomic<DWORD> sStopEvent{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    DWORD none = 0;
    sStopEvent.compare_exchange_strong(none, event + 1);
    return TRUE;  // handled: the process is not ended
  }
  return FALSE;  // closing the console or logging off: the default, which ends the process
}

}  // namespace

RunControl::RunControl() {
  sStopEvent.store(0);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

RunControl::~RunControl() {
  SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
}

bool RunControl::StopRequested() const noexcept {
  return sStopEvent.load() != 0;
}

const char* RunControl::StopCause() const noexcept {
  switch (sStopEvent.load()) {
    case CTRL_C_EVENT + 1:
      return "Ctrl-C";
    case CTRL_BREAK_EVENT + 1:
      return "Ctrl-Break";
    default:
      return "";
  }
}

bool RunControl::CheckWritable(const std::string& path, std::string& error) {
  int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
  const bool created = fd >= 0;
  if (!created && errno == EEXIST)
    fd = _open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  _close(fd);
  if (created)
    _unlink(path.c_str());
  return true;
}

}  // namespace player
