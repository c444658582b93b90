#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "platform/wpf/CompositionTarget.h"
#include "tests/support/TestSeed.h"

namespace test_support {

// How the calling thread's frame clock raises Rendering during a test: once per frame, or, as the
// platform may, twice for some frames (with the same RenderingTime), at random.
struct FrameMode {
  const char* name;
  double repeatProbability;
};
inline void PrintTo(const FrameMode& mode, std::ostream* os) {
  *os << mode.name;
}
inline constexpr FrameMode kOncePerFrame{"OncePerFrame", 0.0};
inline constexpr FrameMode kRepeatedAtRandom{"RepeatedAtRandom", 0.5};

// Puts the calling thread's frame clock in `mode` for its lifetime (a random mode seeded by
// TestSeed, so that ORVEX_TEST_SEED replays it); when it ends, checks that a random mode did
// repeat frames (else the test did not test what it says) and turns it off.
class FrameModeScope {
 public:
  explicit FrameModeScope(const FrameMode& mode)
      : mode_(mode),
        frames_(platform::wpf::FrameClock::FrameCount()),
        raises_(platform::wpf::FrameClock::RaiseCount()) {
    if (mode.repeatProbability > 0)
      platform::wpf::FrameClock::RepeatFramesAtRandom(mode.repeatProbability, TestSeed());
  }
  ~FrameModeScope() {
    platform::wpf::FrameClock::RepeatFramesAtRandom(0, 0);
    const std::uint64_t frames = platform::wpf::FrameClock::FrameCount() - frames_;
    const std::uint64_t repeats = platform::wpf::FrameClock::RaiseCount() - raises_ - frames;
    if (mode_.repeatProbability > 0 && frames >= 100) {
      EXPECT_GT(repeats, 0u) << "no frame was repeated";
    } else if (mode_.repeatProbability == 0) {
      EXPECT_EQ(repeats, 0u);
    }
  }
  FrameModeScope(const FrameModeScope&) = delete;
  FrameModeScope& operator=(const FrameModeScope&) = delete;

 private:
  const FrameMode mode_;
  const std::uint64_t frames_;
  const std::uint64_t raises_;
};

}  // namespace test_support
