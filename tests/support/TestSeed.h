#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

namespace test_support {

// The seed of a randomised test: ORVEX_TEST_SEED when it is set, so that a run can be replayed,
// else a fresh one. Prints the seed it returns, with the setting that replays it.
inline std::uint32_t TestSeed() {
  std::uint32_t seed = 0;
  const char* given = std::getenv("ORVEX_TEST_SEED");
  if (given != nullptr && *given != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(given, &end, 0);
    if (*end != '\0' || errno != 0 || value > std::numeric_limits<std::uint32_t>::max()) {
      ADD_FAILURE() << "ORVEX_TEST_SEED=" << given << " is not a 32-bit unsigned number";
    }
    seed = static_cast<std::uint32_t>(value);
  } else {
    seed = std::random_device{}();
  }
  std::printf("seed %u (ORVEX_TEST_SEED=%u replays it)\n", static_cast<unsigned>(seed),
              static_cast<unsigned>(seed));
  return seed;
}

}  // namespace test_support
