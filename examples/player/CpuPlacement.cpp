/*
 * Splits the process's threads between CPUs through Linux affinity masks, in two steps. The
 * constructor picks the lowest allowed CPU for the UI thread but first puts the caller on all the
 * others, for new threads to inherit. Settle reads that mask back, applies it to the other threads
 * and then narrows the caller to the picked CPU. An early exit from the constructor leaves active_
 * false, which turns Settle into a no-op.
 */
#include "examples/player/CpuPlacement.h"

#if defined(__linux__)
#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#endif

namespace player {

#if defined(__linux__)

namespace {

// The CPUs as a list for a person: "3", "3,5" or "2-7".
std::string CpuList(const cpu_set_t& set) {
  std::ostringstream text;
  int first = -1;
  bool any = false;
  // The loop goes one step past the last CPU, where `in` is false, so that a run reaching the end
  // of the set is still written. CPUs 2, 3, 5, 6 and 7 give "2,3,5-7": a pair gets a comma, a
  // longer run a dash.
  for (int cpu = 0; cpu <= CPU_SETSIZE; ++cpu) {
    const bool in = cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set);
    if (in && first < 0)
      first = cpu;
    if (!in && first >= 0) {
      text << (any ? "," : "") << first;
      if (cpu - 1 > first)
        text << (cpu - 1 == first + 1 ? "," : "-") << cpu - 1;
      any = true;
      first = -1;
    }
  }
  return text.str();
}

// Moves every thread of the process except the calling one to `cpus`; the number moved.
int MoveOtherThreads(const cpu_set_t& cpus) {
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr)
    return 0;
  int moved = 0;
  while (const dirent* entry = readdir(tasks)) {
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    // The directory's "." and ".." entries convert to 0 and are skipped here too.
    if (tid <= 0 || tid == self)
      continue;
    // A thread that ended meanwhile is simply not moved.
    if (sched_setaffinity(tid, sizeof cpus, &cpus) == 0)
      ++moved;
  }
  closedir(tasks);
  return moved;
}

}  // namespace

CpuPlacement::CpuPlacement(bool enabled) {
  if (!enabled) {
    description_ = "where the system puts them (without --ui-cpu)";
    return;
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
    description_ = "where the system puts them (--ui-cpu: one CPU allowed)";
    return;
  }
  for (int cpu = 0; cpu < CPU_SETSIZE && uiCpu_ < 0; ++cpu) {
    if (CPU_ISSET(cpu, &allowed))
      uiCpu_ = cpu;
  }
  // At least two CPUs are allowed at this point, so this set is never empty.
  cpu_set_t others = allowed;
  CPU_CLR(uiCpu_, &others);
  if (sched_setaffinity(0, sizeof others, &others) != 0) {
    description_ = "where the system puts them (--ui-cpu: the CPUs could not be set)";
    return;
  }
  active_ = true;
  description_ = "the UI thread alone on CPU " + std::to_string(uiCpu_) +
                 ", the other threads on CPU" + (CPU_COUNT(&others) > 1 ? "s " : " ") +
                 CpuList(others) + " (--ui-cpu)";
}

void CpuPlacement::Settle() {
  if (!active_)
    return;
  active_ = false;  // once: afterwards the calling thread's own CPUs are the UI thread's alone
  cpu_set_t others;
  CPU_ZERO(&others);
  // The caller's mask must be read before it is narrowed below, since it still holds the CPUs
  // meant for the other threads.
  if (sched_getaffinity(0, sizeof others, &others) != 0)
    return;
  MoveOtherThreads(others);
  cpu_set_t ui;
  CPU_ZERO(&ui);
  CPU_SET(uiCpu_, &ui);
  sched_setaffinity(0, sizeof ui, &ui);
}

#else

CpuPlacement::CpuPlacement(bool enabled)
    : description_(enabled ? "left where the system puts them (placed on Linux only)"
                           : "where the system puts them (without --ui-cpu)") {}

void CpuPlacement::Settle() {}

#endif

}  // namespace player
