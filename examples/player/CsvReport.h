#pragma once

#include <string>
#include <vector>

#include "examples/player/Player.h"

namespace player {

// The run's samples for plotting elsewhere: one "frame" row per measured frame and one "host"
// row per host and whole measured second, in one table whose first column says which; a row
// leaves the other kind's columns empty. Times in the units their column names give.
class CsvReport {
 public:
  static const char* Header();
  static std::string Format(const std::vector<FrameSample>& frames, double budgetMs,
                            const std::vector<HostSecond>& seconds);
  // False, with the reason in `error`, when the file cannot be written.
  static bool Write(const std::string& path, const std::vector<FrameSample>& frames,
                    double budgetMs, const std::vector<HostSecond>& seconds, std::string& error);
};

}  // namespace player
