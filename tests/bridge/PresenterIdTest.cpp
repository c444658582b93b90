#include "bridge/PresenterId.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace ORVEX::WindowsVideoControl {
namespace {

// What a presenter constructor does: take the id, then (after its base) skip a counter of 0.
std::vector<std::uint32_t> TakeIds(std::uint32_t& counter, int count) {
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < count; ++i) {
    ids.push_back(TakePresenterId(counter));
    SkipZeroPresenterId(counter);
  }
  return ids;
}

TEST(PresenterIdTest, CountsFromOne) {
  std::uint32_t counter = 1;
  EXPECT_THAT(TakeIds(counter, 3), ::testing::ElementsAre(1u, 2u, 3u));
  EXPECT_EQ(counter, 4u);
}

TEST(PresenterIdTest, WrapsAfterTheLargestIdToOneNeverZero) {
  std::uint32_t counter = 4294967294u;
  EXPECT_THAT(TakeIds(counter, 4), ::testing::ElementsAre(4294967294u, 4294967295u, 1u, 2u));
}

TEST(PresenterIdTest, TakingAdvancesAndWrapsTheCounterToZeroBeforeTheFixUp) {
  std::uint32_t counter = 4294967295u;
  EXPECT_EQ(TakePresenterId(counter), 4294967295u);
  EXPECT_EQ(counter, 0u);
  SkipZeroPresenterId(counter);
  EXPECT_EQ(counter, 1u);
  SkipZeroPresenterId(counter);
  EXPECT_EQ(counter, 1u);
}

}  // namespace
}  // namespace ORVEX::WindowsVideoControl
