#pragma once

#include <sys/types.h>

#include <string>

namespace player::testing {

// A virtual X display for the test's lifetime: started with -displayfd, so that it picks a free
// display number itself, and pointed to by DISPLAY. The server also ends when the process that
// started it is killed.
class Xvfb {
 public:
  // Whether an Xvfb executable is on PATH.
  static bool Installed();

  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb();

  // False, with the reason in `error`, when the server does not come up within a few seconds.
  bool Start(std::string& error);
  const std::string& Display() const { return display_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace player::testing
