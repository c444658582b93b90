#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "renderer/EngineLog.h"

namespace player {

// The player's log: every line the controls write through the engine, with its level. Lines
// arrive on the UI thread, the engine's threads and the finaliser thread.
class PlayerLog {
 public:
  // Levels at which the controls report failures and recoveries.
  static bool IsErrorLevel(std::int32_t level) { return level == 2 || level == 4; }

  // False, with the reason in `error`, when `path` cannot be opened for writing.
  bool OpenFile(const std::string& path, std::string& error) ORVEX_EXCLUDES(mutex_);

  void Write(const renderer::EngineLogLine& line) ORVEX_EXCLUDES(mutex_);

  // Lines at an error level, as "[level] stream n, control type/id: text".
  std::vector<std::string> ErrorLines() const ORVEX_EXCLUDES(mutex_);
  std::map<std::int32_t, std::uint64_t> CountsByLevel() const ORVEX_EXCLUDES(mutex_);

 private:
  static std::string Describe(const renderer::EngineLogLine& line);

  mutable orvex::base::Mutex mutex_;
  std::ofstream file_ ORVEX_GUARDED_BY(mutex_);
  std::vector<std::string> errorLines_ ORVEX_GUARDED_BY(mutex_);
  std::map<std::int32_t, std::uint64_t> byLevel_ ORVEX_GUARDED_BY(mutex_);
};

}  // namespace player
