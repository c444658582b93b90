/*
 * Gathers what a report needs to say about its build and machine: version, commit, compiler,
 * processor, load and start time. AtStart fills a new context and AtEnd adds the second load
 * reading, so the two calls bracket the run. The processor's name is read with the x86 cpuid
 * instruction.
 */
#include <cpuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "examples/player/Player.h"
#include "orvex_player_build_info.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace player {

namespace {

// Strips spaces only; text that is empty or all spaces gives an empty string.
std::string Trimmed(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The processor's own name for itself, from its brand string.
std::string CpuModel() {
  unsigned int words[12] = {};
  unsigned int highest = 0;
  unsigned int unused = 0;
  // The brand string spans leaves 0x80000002 to 0x80000004, so the highest extended leaf has to
  // reach the last of them.
  if (__get_cpuid(0x80000000u, &highest, &unused, &unused, &unused) == 0 || highest < 0x80000004u)
    return "unknown";
  for (unsigned int leaf = 0; leaf < 3; ++leaf) {
    unsigned int* w = words + 4 * leaf;
    __get_cpuid(0x80000002u + leaf, &w[0], &w[1], &w[2], &w[3]);
  }
  // Three leaves of 16 bytes fill 48; the extra zero byte ends the text even when all are used.
  char brand[sizeof words + 1] = {};
  std::memcpy(brand, words, sizeof words);
  return Trimmed(brand);
}

int OnlineCpus() {
#if defined(_WIN32)
  // May be 0, when the count cannot be determined.
  return static_cast<int>(std::thread::hardware_concurrency());
#else
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
#endif
}

// The load average over 1, 5 and 15 minutes; false where the system keeps none.
bool LoadAverage(double (&load)[3]) {
#if defined(_WIN32)
  (void)load;
  return false;
#else
  // getloadavg returns how many samples it stored; fewer than three count as none.
  return getloadavg(load, 3) == 3;
#endif
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

RunContext RunContext::AtStart() {
  RunContext context;
  context.version = ORVEX_PLAYER_VERSION;
  context.commit = ORVEX_PLAYER_COMMIT;
#if defined(__clang__)
  context.compiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
  context.compiler = "GCC " __VERSION__;
#else
  context.compiler = "unknown";
#endif
  context.compiler = Trimmed(context.compiler);
  context.buildType = ORVEX_PLAYER_BUILD_TYPE;
  context.cpuModel = CpuModel();
  context.onlineCpus = OnlineCpus();
  context.hasLoadAverage = LoadAverage(context.loadAtStart);
  context.startTime = UtcNow();
  return context;
}

void RunContext::AtEnd() {
  // Stays true only if both readings succeeded; after a failed first one the second is not taken.
  hasLoadAverage = hasLoadAverage && LoadAverage(loadAtEnd);
}

}  // namespace player
