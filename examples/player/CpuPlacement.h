#pragma once

#include <string>

namespace player {

// Where the run's threads run. An application's UI thread normally has a CPU to itself while
// the render thread composes on another; on a small set of CPUs (a pinned run) the system
// instead often wakes the render thread on the UI thread's CPU, right as the frame clock hands
// it the frame, and the UI thread then waits to run again inside its own frame work, which
// counts that wait as frame work. With --ui-cpu and two CPUs or more allowed, the player
// therefore keeps the UI thread alone on the first of them and every other thread of the
// process on the rest.
//
// UI thread only. Linux only; elsewhere the threads are left where the system puts them.
class CpuPlacement {
 public:
  // Before any other thread of the run starts: the calling (UI) thread moves to the other CPUs,
  // so that every thread started from now on inherits them. Does nothing when `enabled` is false
  // or fewer than two CPUs are allowed.
  explicit CpuPlacement(bool enabled);

  // Once the run's threads have started: moves every other thread of the process to the other
  // CPUs (also one started elsewhere) and the calling thread alone to its own CPU.
  void Settle();

  // One line for the report: where the threads were put, or why they were not.
  const std::string& Description() const { return description_; }

 private:
  bool active_ = false;
  int uiCpu_ = -1;
  std::string description_;
};

}  // namespace player
