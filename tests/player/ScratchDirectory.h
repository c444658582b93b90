#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace player::testing {

// A directory of the running test's own for the files it has the player write, in the test's
// temporary directory (which every build and every run on the machine shares): removed when the
// test ends, or kept as evidence when the test has failed, as each failure message says. One per
// test, made and dropped on the test's thread.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const std::string base = ::testing::TempDir();
    const char separator = !base.empty() && base.back() == '\\' ? '\\' : '/';
    // The process's id keeps other test processes out; a number of its own each directory
    // this process makes, past any that a failed test kept.
    static int made = 0;
    for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
      const std::string candidate = base + "orvex-player-" + std::to_string(getpid()) + "-" +
                                    std::to_string(++made) + separator;
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error))
        path_ = candidate;
    }
    if (path_.empty()) {
      ADD_FAILURE() << "no scratch directory could be made in " << base;
      return;
    }
    trace_.emplace(__FILE__, __LINE__, "the test's files are kept in " + path_);
  }

  ~ScratchDirectory() {
    trace_.reset();
    if (path_.empty() || ::testing::Test::HasFailure())
      return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }

  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // `name` in the directory; a trailing separator in `name` stays, for a path meant as a
  // directory.
  std::string Path(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;  // ends with the separator; empty when none could be made
  std::optional<::testing::ScopedTrace> trace_;
};

}  // namespace player::testing
