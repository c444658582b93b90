#pragma once

#include <iosfwd>

#include "examples/player/Player.h"

namespace player {

// The report as a person reads it: the run's figures, the UI thread's shares, one row per host
// and one for all of them, the shut-down; and the spread over repetitions.
class TextReport {
 public:
  static void Header(const PlayerOptions& options, std::ostream& out);
  static void Run(const PlayerOptions& options, const PlayerReport& report, std::ostream& out);
  static void Spread(const PlayerReport& report, std::ostream& out);
  // The files the session wrote.
  static void Files(const PlayerReport& report, std::ostream& out);
};

}  // namespace player
