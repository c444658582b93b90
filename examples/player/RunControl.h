#pragma once

#include <string>

namespace player {

// How a run is stopped early, and what is checked before one starts.
class RunControl {
 public:
  // Installs a SIGINT handler that only raises a flag (all a signal handler may safely do);
  // the previous handler comes back when this object goes. One at a time.
  RunControl();
  ~RunControl();
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // Whether Ctrl-C has been pressed since construction.
  bool StopRequested() const noexcept;

  // Whether a file can be written at `path`, without changing what is there: a file that did
  // not exist is made and removed again. False, with the reason, when it cannot.
  static bool CheckWritable(const std::string& path, std::string& error);
};

}  // namespace player
