#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/EngineLog.h"

namespace player {

// The player's log: every line the controls write through the engine, with its level. Lines
// arrive on the UI thread, the engine's threads and the finaliser thread.
class PlayerLog {
 public:
  // Levels at which the controls report failures and recoveries.
  static bool IsErrorLevel(std::int32_t level) { return level == 2 || level == 4; }

  // False, with the reason in `error`, when `path` cannot be opened for writing.
  bool OpenFile(const std::string& path, std::string& error);

  void Write(const renderer::EngineLogLine& line);

  // Lines at an error level, as "[level] stream n, control type/id: text".
  std::vector<std::string> ErrorLines() const;
  std::map<std::int32_t, std::uint64_t> CountsByLevel() const;

 private:
  static std::string Describe(const renderer::EngineLogLine& line);

  mutable std::mutex mutex_;
  std::ofstream file_;                             // guarded by mutex_
  std::vector<std::string> errorLines_;            // guarded by mutex_
  std::map<std::int32_t, std::uint64_t> byLevel_;  // guarded by mutex_
};

}  // namespace player
