#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace player::testing {

// The player as a user runs it: its own process, its output on a pipe, or on a terminal (a
// pseudo-terminal this object reads) as when a user runs it from a shell.
class PlayerProcess {
 public:
  enum class Stdout { kPipe, kTerminal };
  explicit PlayerProcess(std::vector<std::string> args, Stdout output = Stdout::kPipe);
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads the output until it holds `text`; false if the output ends (or 60 s pass) first.
  bool WaitForOutput(const std::string& text);
  void Signal(int signal);
  // Reads to the end and waits for the exit; the exit status, or -1 if it did not exit itself.
  int Wait();
  std::string Output() const { return output_; }

 private:
  bool ReadSome(int timeoutMs);

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

}  // namespace player::testing
