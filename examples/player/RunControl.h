#pragma once

#include <string>

namespace player {

// How a run is stopped early, and what is checked before one starts.
class RunControl {
 public:
  // Installs handlers for SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl-C and
  // Ctrl-Break) that only raise a flag, all a signal handler may safely do; the previous
  // handlers come back when this object goes. One at a time.
  RunControl();
  ~RunControl();
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // Whether a stop was asked for since construction.
  bool StopRequested() const noexcept;
  // What asked for it, for the report: "Ctrl-C", "SIGTERM", "SIGHUP", "Ctrl-Break".
  const char* StopCause() const noexcept;

  // Whether a file can be written at `path`, without changing what is there: a file that did
  // not exist is made and removed again. False, with the reason, when it cannot.
  static bool CheckWritable(const std::string& path, std::string& error);
};

}  // namespace player
