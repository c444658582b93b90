#include "presenters/NativeMemoryPressure.h"

#include <gtest/gtest.h>

#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"

namespace {

using platform::runtime::GC;
using Kind = platform::runtime::testing::MemoryPressureCall::Kind;
namespace rt_testing = platform::runtime::testing;

class NativeMemoryPressureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Drain();
    rt_testing::ClearMemoryPressureCalls();
    start_ = rt_testing::MemoryPressureTotal();
  }
  static void Drain() {
    for (int i = 0; i < 3; ++i) {
      GC::Collect();
      GC::WaitForPendingFinalizers();
    }
  }
  std::int64_t Delta() const { return rt_testing::MemoryPressureTotal() - start_; }
  std::int64_t start_ = 0;
};

TEST_F(NativeMemoryPressureTest, NonPositiveCountsChangeNothingAndCallNothing) {
  NativeMemoryPressureHandle handle;
  handle.Report(0);
  handle.Report(-4096);
  Drain();
  EXPECT_TRUE(rt_testing::MemoryPressureCalls().empty());
  EXPECT_EQ(Delta(), 0);
}

TEST_F(NativeMemoryPressureTest, ReportsBeforeACollectionGoToOneObjectAndAreWithdrawnOnce) {
  NativeMemoryPressureHandle handle;
  handle.Report(100);
  auto first = handle.Current();
  handle.Report(200);
  EXPECT_EQ(handle.Current(), first);
  EXPECT_EQ(first->AllocatedBytes(), 300);
  first.reset();
  EXPECT_EQ(Delta(), 300);

  Drain();
  auto calls = rt_testing::MemoryPressureCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::kAdd);
  EXPECT_EQ(calls[0].bytes, 100);
  EXPECT_EQ(calls[1].kind, Kind::kAdd);
  EXPECT_EQ(calls[1].bytes, 200);
  EXPECT_EQ(calls[2].kind, Kind::kRemove);
  EXPECT_EQ(calls[2].bytes, 300);
  EXPECT_EQ(Delta(), 0);
}

TEST_F(NativeMemoryPressureTest, HandleNeverKeepsTheObjectAlive) {
  NativeMemoryPressureHandle handle;
  handle.Report(64);
  GC::Collect();
  GC::WaitForPendingFinalizers();
  EXPECT_EQ(Delta(), 0);  // finalised although the handle is still allocated
  EXPECT_TRUE(handle.IsAllocated());
}

TEST_F(NativeMemoryPressureTest, ReportWhileFinalizerPendingGoesToTheSameObject) {
  NativeMemoryPressureHandle handle;
  handle.Report(10);
  platform::runtime::Ref<NativeMemoryPressure> object = handle.Current();
  // Queued for its finaliser but held here, so the finaliser cannot have run yet only if it is
  // still waiting; either way every byte must come back once.
  object.reset();
  GC::Collect();
  handle.Report(5);
  Drain();
  EXPECT_EQ(Delta(), 0);
}

// A finalised object that the handle still yields takes no more reports: bytes added after its
// withdrawal would stay counted for ever (with reports on every surface change and regular
// collections the total would grow without bound).
TEST_F(NativeMemoryPressureTest, ReportAfterFinalizationGoesToANewObjectAndIsWithdrawnToo) {
  NativeMemoryPressureHandle handle;
  handle.Report(10);
  NativeMemoryPressure* first = handle.Current().get();
  GC::Collect();
  GC::WaitForPendingFinalizers();  // finalised, not yet reclaimed
  EXPECT_EQ(Delta(), 0);
  EXPECT_TRUE(handle.Current());

  handle.Report(5);
  auto second = handle.Current();
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), first);
  EXPECT_EQ(second->AllocatedBytes(), 5);
  EXPECT_EQ(Delta(), 5);
  second.reset();
  Drain();
  EXPECT_EQ(Delta(), 0);
}

TEST_F(NativeMemoryPressureTest, ReportAfterReclaimMakesANewObjectAndHandle) {
  NativeMemoryPressureHandle handle;
  handle.Report(8);
  Drain();
  EXPECT_FALSE(handle.Current());  // reclaimed
  const std::size_t live = rt_testing::LiveObjectCount();
  handle.Report(16);
  auto second = handle.Current();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->AllocatedBytes(), 16);
  EXPECT_EQ(rt_testing::LiveObjectCount(), live + 1);
  second.reset();
  Drain();
  EXPECT_EQ(Delta(), 0);
}

// A handle replaced after its object was reclaimed, and the presenter's last handle, are freed:
// a presenter that reports on every surface change holds one handle at a time, and none once it
// is gone.
TEST_F(NativeMemoryPressureTest, ReplacedAndLastHandlesAreFreed) {
  const std::size_t before = rt_testing::AllocatedHandleCount();
  {
    NativeMemoryPressureHandle handle;
    handle.Report(8);
    Drain();
    handle.Report(16);
    Drain();
    handle.Report(32);
    EXPECT_EQ(rt_testing::AllocatedHandleCount(), before + 1);
  }
  EXPECT_EQ(rt_testing::AllocatedHandleCount(), before);
  Drain();
  EXPECT_EQ(Delta(), 0);
}

TEST_F(NativeMemoryPressureTest, ObjectWithoutPositiveCountWithdrawsNothing) {
  { platform::runtime::New<NativeMemoryPressure>()->Allocated(0); }
  Drain();
  EXPECT_TRUE(rt_testing::MemoryPressureCalls().empty());
}

}  // namespace
