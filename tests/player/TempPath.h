#pragma once

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace player::testing {

// A file name in the test's temporary directory that no other test process uses: the
// directory is shared by every build and every run on the machine.
inline std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
}

}  // namespace player::testing
