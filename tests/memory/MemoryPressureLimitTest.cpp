#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "presenters/NativeMemoryPressure.h"

namespace {

using platform::runtime::GC;
using Kind = platform::runtime::testing::MemoryPressureCall::Kind;
namespace rt_testing = platform::runtime::testing;

constexpr bool k32Bit = sizeof(void*) == 4;
constexpr std::int64_t kInt32Max = INT32_MAX;

void Drain() {
  for (int i = 0; i < 3; ++i) {
    GC::Collect();
    GC::WaitForPendingFinalizers();
  }
}

// The collector takes a count up to what a pointer-sized signed value holds: Int32.MaxValue in
// a 32-bit process. Beyond it both calls throw and change nothing.
struct LimitCase {
  std::int64_t bytes;
  bool accepted;
};
class MemoryPressureLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MemoryPressureLimitTest, CollectorTakesCountsUpToThePointerSizedLimit) {
  const LimitCase& c = GetParam();
  const std::int64_t start = rt_testing::MemoryPressureTotal();
  if (c.accepted) {
    GC::AddMemoryPressure(c.bytes);
    EXPECT_EQ(rt_testing::MemoryPressureTotal(), start + c.bytes);
    GC::RemoveMemoryPressure(c.bytes);
  } else {
    EXPECT_THROW(GC::AddMemoryPressure(c.bytes), platform::runtime::ArgumentOutOfRangeException);
    EXPECT_THROW(GC::RemoveMemoryPressure(c.bytes), platform::runtime::ArgumentOutOfRangeException);
  }
  EXPECT_EQ(rt_testing::MemoryPressureTotal(), start);
}

INSTANTIATE_TEST_SUITE_P(Counts, MemoryPressureLimitTest,
                         ::testing::Values(LimitCase{kInt32Max, true},
                                           LimitCase{kInt32Max + 1, !k32Bit},
                                           LimitCase{(std::int64_t{1} << 32) - 1, !k32Bit}));

// A report beyond one call's limit (4 GiB - 1 bytes, the largest that the DXVA-HD presenter can
// make) is accepted whole and withdrawn whole by the finaliser, each call within the limit, and
// nothing throws: a finaliser that throws would end the process.
TEST(NativeMemoryPressureLimitTest, ReportBeyondOneCallsLimitIsAccountedAndWithdrawnExactly) {
  constexpr std::int64_t kBytes = (std::int64_t{1} << 32) - 1;
  Drain();
  rt_testing::ClearMemoryPressureCalls();
  const std::int64_t start = rt_testing::MemoryPressureTotal();
  {
    NativeMemoryPressureHandle handle;
    handle.Report(kBytes);
    ASSERT_EQ(handle.Current()->AllocatedBytes(), kBytes);
    EXPECT_EQ(rt_testing::MemoryPressureTotal(), start + kBytes);
    Drain();
  }
  EXPECT_EQ(rt_testing::MemoryPressureTotal(), start);

  std::int64_t added = 0;
  std::int64_t removed = 0;
  for (const rt_testing::MemoryPressureCall& call : rt_testing::MemoryPressureCalls()) {
    EXPECT_GT(call.bytes, 0);
    EXPECT_LE(call.bytes, GC::kMaxMemoryPressureCount);
    (call.kind == Kind::kAdd ? added : removed) += call.bytes;
  }
  EXPECT_EQ(added, kBytes);
  EXPECT_EQ(removed, kBytes);
}

// Reports at the edges of what one collector call takes: each goes in as few calls as the limit
// allows, none of them 0 or beyond the limit, and the finaliser withdraws the same amounts. A
// report of 1 byte is the smallest that counts at all.
struct BoundaryCase {
  const char* name;
  std::int64_t bytes;
  std::vector<std::int64_t> calls;  // each AddMemoryPressure, and each RemoveMemoryPressure
};

void PrintTo(const BoundaryCase& c, std::ostream* os) {
  *os << c.name;
}

class NativeMemoryPressureBoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(NativeMemoryPressureBoundaryTest, ReportIsSplitAtTheLimitAndWithdrawnTheSameWay) {
  const BoundaryCase& c = GetParam();
  Drain();
  rt_testing::ClearMemoryPressureCalls();
  const std::int64_t start = rt_testing::MemoryPressureTotal();
  NativeMemoryPressureHandle handle;
  handle.Report(c.bytes);
  ASSERT_EQ(handle.Current()->AllocatedBytes(), c.bytes);
  EXPECT_EQ(rt_testing::MemoryPressureTotal(), start + c.bytes);
  Drain();
  EXPECT_FALSE(handle.Current()) << "finalised and reclaimed";
  EXPECT_EQ(rt_testing::MemoryPressureTotal(), start);

  std::vector<std::int64_t> added;
  std::vector<std::int64_t> removed;
  for (const rt_testing::MemoryPressureCall& call : rt_testing::MemoryPressureCalls())
    (call.kind == Kind::kAdd ? added : removed).push_back(call.bytes);
  EXPECT_EQ(added, c.calls);
  EXPECT_EQ(removed, c.calls);
}

std::vector<BoundaryCase> BoundaryCases() {
  std::vector<BoundaryCase> cases = {
      {"OneByte", 1, {1}},
      {"Int32Max", kInt32Max, {kInt32Max}},
  };
  if (k32Bit) {
    cases.push_back({"Int32MaxPlusOne", kInt32Max + 1, {kInt32Max, 1}});
    cases.push_back({"TwiceInt32MaxPlusOne", 2 * kInt32Max + 1, {kInt32Max, kInt32Max, 1}});
  } else {
    cases.push_back({"Int32MaxPlusOne", kInt32Max + 1, {kInt32Max + 1}});
    cases.push_back({"TwiceInt32MaxPlusOne", 2 * kInt32Max + 1, {2 * kInt32Max + 1}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Counts, NativeMemoryPressureBoundaryTest,
                         ::testing::ValuesIn(BoundaryCases()),
                         [](const ::testing::TestParamInfo<BoundaryCase>& info) {
                           return info.param.name;
                         });

}  // namespace
