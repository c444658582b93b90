#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace player::testing {

// The player as a user runs it on Windows: a process of its own (the player's program beside
// this test's), its output on a pipe that a thread of this object drains. The process is in a
// job that ends it when this test process ends, also when the test is killed.
class PlayerProcess {
 public:
  // kOwn: the player gets a console of its own, which a test can attach to and send Ctrl-C.
  enum class Console { kShared, kOwn };
  explicit PlayerProcess(const std::vector<std::string>& args, Console console = Console::kShared,
                         const std::string& program = ORVEX_PLAYER_EXECUTABLE);
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  bool Started() const { return process_ != nullptr; }
  DWORD ProcessId() const { return processId_; }
  // Waits until the output holds `text`; false if the output ends (or 60 s pass) first.
  bool WaitForOutput(const std::string& text);
  // Waits for the exit and then for the end of the output (60 s at most each); the exit code,
  // or -1 when either did not come.
  int Wait();
  std::string Output();
  // Ends the process at once, as a CTest timeout ends a test: nothing of it runs any more.
  void Kill();

 private:
  void Drain();

  HANDLE job_ = nullptr;  // kills the player once no handle to it is left
  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  HANDLE out_ = nullptr;  // the pipe's reading end
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;  // guarded by mutex_
  bool ended_ = false;  // guarded by mutex_: the output is closed
};

// The program beside the running test's own.
std::string ProgramBesideThisOne(const std::string& name);

}  // namespace player::testing
