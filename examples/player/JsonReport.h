#pragma once

#include <string>

#include "examples/player/Player.h"

namespace player {

// The report's figures for machines: one JSON object with the context (options, build, machine,
// load), the units, the last run's frame work, UI thread's shares, memory, log levels and
// shut-down, one entry per host and one for all, and each repetition's headline figures with
// their spread.
class JsonReport {
 public:
  static std::string Format(const PlayerOptions& options, const PlayerReport& report);
  // False, with the reason in `error`, when the file cannot be written.
  static bool Write(const std::string& path, const PlayerOptions& options,
                    const PlayerReport& report, std::string& error);
  // `text` as a JSON string literal, quotes included.
  static std::string Quote(const std::string& text);
};

}  // namespace player
