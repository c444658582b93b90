/*
 * Collects the controls' log lines from several threads: each line is counted by level, written to
 * the file if one is open, and also kept in memory when its level is an error level. One mutex
 * covers all three, and readers get copies.
 */
#include "examples/player/PlayerLog.h"

namespace player {

bool PlayerLog::OpenFile(const std::string& path, std::string& error) {
  orvex::base::MutexLock lock(mutex_);
  file_.open(path, std::ios::out | std::ios::trunc);
  if (!file_) {
    error = "cannot open the log file " + path;
    return false;
  }
  return true;
}

std::string PlayerLog::Describe(const renderer::EngineLogLine& line) {
  return "[" + std::to_string(line.level) + "] stream " + std::to_string(line.stream) +
         ", control " + std::to_string(line.controlType) + "/" + std::to_string(line.controlId) +
         ": " + line.text;
}

void PlayerLog::Write(const renderer::EngineLogLine& line) {
  // Formatted before taking the lock, so other threads wait less.
  std::string text = Describe(line);
  orvex::base::MutexLock lock(mutex_);
  ++byLevel_[line.level];
  if (file_.is_open())
    file_ << text << '\n';
  if (IsErrorLevel(line.level))
    errorLines_.push_back(std::move(text));
}

std::vector<std::string> PlayerLog::ErrorLines() const {
  orvex::base::MutexLock lock(mutex_);
  return errorLines_;
}

std::map<std::int32_t, std::uint64_t> PlayerLog::CountsByLevel() const {
  orvex::base::MutexLock lock(mutex_);
  return byLevel_;
}

}  // namespace player
