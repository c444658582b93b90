/*
 * Checks when the runtime's collector finalizes and reclaims objects, and how it accounts for
 * memory pressure. Dropping the last Ref deletes nothing: the object waits for GC::Collect, which
 * reclaims a plain object but only queues one with a finalizer, leaving its reclaim to a later
 * collection. The collector tests follow this through two file-wide counters, raised by Finalize
 * and by the destructors, which SetUp sets back to zero. The memory pressure tests share a running
 * total and a call history, so they compare with a starting value or clear the history first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/runtime/GC.h"
#include "platform/runtime/GCHandle.h"
#include "platform/runtime/GCTesting.h"
#include "platform/runtime/Object.h"

namespace {

using platform::runtime::GC;
using platform::runtime::GCHandle;
using platform::runtime::GCHandleType;
using platform::runtime::New;
using platform::runtime::Object;
using platform::runtime::Ref;
namespace rt_testing = platform::runtime::testing;

// Atomic because Finalize raises it on the finalizer thread while the test thread reads it.
std::atomic<int> finalized{0};
std::atomic<int> destroyed{0};

class Finalizable : public Object {
 public:
  ~Finalizable() override { ++destroyed; }
  Ref<Object> held;

 protected:
  void Finalize() override { ++finalized; }
  bool HasFinalizer() const noexcept override { return true; }
};

class Plain : public Object {
 public:
  ~Plain() override { ++destroyed; }
  // Lets an object that is being reclaimed drop the last reference to another one.
  Ref<Object> held;
};

class CollectorTest : public ::testing::Test {
 protected:
  // Clears away what earlier tests left: the first collection queues their finalizers, the wait
  // lets them run, and the second reclaims those objects. The counters are reset last, or
  // leftovers would be counted in the next test.
  void SetUp() override {
    GC::Collect();
    GC::WaitForPendingFinalizers();
    GC::Collect();
    finalized = 0;
    destroyed = 0;
  }
  // After one round an unreachable Finalizable has been finalized but still exists; reclaiming it
  // takes one more Collect.
  static void CollectAndWait() {
    GC::Collect();
    GC::WaitForPendingFinalizers();
  }
};

TEST_F(CollectorTest, ReachableObjectsAreNeitherFinalizedNorReclaimed) {
  Ref<Finalizable> kept = New<Finalizable>();
  Ref<Plain> plain = New<Plain>();
  CollectAndWait();
  // A second round, because an object with a finalizer would only be destroyed by the second
  // collection.
  CollectAndWait();
  EXPECT_EQ(finalized, 0);
  EXPECT_EQ(destroyed, 0);
}

TEST_F(CollectorTest, UnreachableObjectWaitsForCollectionThenFinalizerThenReclaim) {
  std::size_t before = rt_testing::LiveObjectCount();
  New<Finalizable>();                                    // dropped at once
  EXPECT_EQ(rt_testing::LiveObjectCount(), before + 1);  // waiting, not deleted
  EXPECT_EQ(finalized, 0);

  CollectAndWait();
  EXPECT_EQ(finalized, 1);
  EXPECT_EQ(destroyed, 0);  // finalised, not yet reclaimed

  GC::Collect();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(rt_testing::LiveObjectCount(), before);
}

TEST_F(CollectorTest, ObjectWithoutFinalizerIsReclaimedByFirstCollection) {
  New<Plain>();
  GC::Collect();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(CollectorTest, FinalizerRunsOnTheFinalizerThread) {
  // Finalize writes through a pointer to a local of the test, so the test must wait for the
  // finalizer before that local goes out of scope.
  struct ThreadRecorder : Object {
    std::thread::id* out;
    explicit ThreadRecorder(std::thread::id* o) : out(o) {}
    void Finalize() override { *out = std::this_thread::get_id(); }
    bool HasFinalizer() const noexcept override { return true; }
  };
  std::thread::id where;
  New<ThreadRecorder>(&where);
  CollectAndWait();
  // A default id would mean that Finalize never ran, and it would also pass the next check, so
  // both are needed.
  EXPECT_NE(where, std::thread::id());
  EXPECT_NE(where, std::this_thread::get_id());
}

TEST_F(CollectorTest, SuppressedFinalizerNeverRuns) {
  Ref<Finalizable> obj = New<Finalizable>();
  // Has to come before the reset, while `obj` still keeps the object reachable. With its finalizer
  // suppressed, the object is reclaimed by the first collection, like a Plain.
  GC::SuppressFinalize(obj.get());
  obj.reset();
  CollectAndWait();
  EXPECT_EQ(finalized, 0);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(CollectorTest, ObjectsLetGoByAReclaimedObjectAreHandledInTheSameCollection) {
  Ref<Plain> holder = New<Plain>();
  holder->held = New<Finalizable>();
  holder.reset();
  CollectAndWait();
  // Destroying the holder drops the last reference to the Finalizable, and the same Collect queues
  // that for its finalizer. It still needs another collection to be destroyed, so the count is 1,
  // not 2.
  EXPECT_EQ(destroyed, 1);  // the holder
  EXPECT_EQ(finalized, 1);  // what it held, already finalised
}

TEST_F(CollectorTest, WeakHandleYieldsObjectWhileFinalizerPendingAndRevivesIt) {
  Ref<Finalizable> obj = New<Finalizable>();
  GCHandle handle = GCHandle::Alloc(obj.get(), GCHandleType::WeakTrackResurrection);
  obj.reset();

  GC::Collect();  // queued for its finaliser
  // The finalizer thread may or may not have reached the object by now; the handle yields it
  // either way, and the Ref makes it reachable again.
  Ref<Object> revived = handle.Target();
  ASSERT_TRUE(revived);
  GC::WaitForPendingFinalizers();
  EXPECT_EQ(finalized, 1);

  // Reachable again: not reclaimed, and never finalised a second time.
  CollectAndWait();
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(handle.Target());

  // The finalizer has already run, so this time a single collection destroys the object and
  // `finalized` stays at 1.
  revived.reset();
  CollectAndWait();
  EXPECT_EQ(finalized, 1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(handle.Target());  // reclaimed: the handle yields nothing
  EXPECT_TRUE(handle.IsAllocated());
  handle.Free();
  EXPECT_FALSE(handle.IsAllocated());
}

TEST_F(CollectorTest, WeakHandleYieldsFinalizedObjectUntilReclaimed) {
  GCHandle handle;
  {
    Ref<Finalizable> obj = New<Finalizable>();
    handle = GCHandle::Alloc(obj.get(), GCHandleType::WeakTrackResurrection);
  }
  CollectAndWait();
  EXPECT_EQ(finalized, 1);
  EXPECT_TRUE(handle.Target());  // finalised but not reclaimed (and the temporary is dropped)
  GC::Collect();
  EXPECT_FALSE(handle.Target());
  handle.Free();
}

TEST_F(CollectorTest, RefFromThisRevivesAnUnreachableObject) {
  Finalizable* raw = nullptr;
  {
    Ref<Finalizable> obj = New<Finalizable>();
    raw = obj.get();
  }
  // `raw` is still valid only because no collection has run since the last Ref went: the object is
  // waiting, not deleted. Making a new Ref takes it out of the reach of the next collection.
  Ref<Finalizable> again = platform::runtime::RefFromThis(raw);
  CollectAndWait();
  EXPECT_EQ(finalized, 0);
  EXPECT_EQ(destroyed, 0);
}

TEST_F(CollectorTest, StrongCountIsSafeAcrossThreads) {
  Ref<Plain> shared = New<Plain>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each pass raises and lowers the strong count once. A lost update could leave the count too
    // low, and the object destroyed early, or too high, and the object never reclaimed; the two
    // checks after the join cover one case each.
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        Ref<Plain> copy = shared;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  GC::Collect();
  EXPECT_EQ(destroyed, 0);
  shared.reset();
  GC::Collect();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(CollectorTest, ObjectWhoseConstructorThrowsLeavesTheCollectorIntact) {
  // The Plain base is complete when the constructor throws, so its destructor runs and raises
  // `destroyed`. That is why this test compares live objects instead.
  struct Throwing : Plain {
    Throwing() { throw std::runtime_error("refused"); }
  };
  const std::size_t before = rt_testing::LiveObjectCount();
  EXPECT_THROW(New<Throwing>(), std::runtime_error);
  EXPECT_EQ(rt_testing::LiveObjectCount(), before);
  New<Plain>();
  GC::Collect();
  EXPECT_EQ(rt_testing::LiveObjectCount(), before);
}

TEST(MemoryPressureTest, TotalIsExactAndCallsAreRecorded) {
  using Kind = rt_testing::MemoryPressureCall::Kind;
  // Other tests leave pressure behind, so only the difference counts: 100 + 250 - 50 = 300.
  const std::int64_t start = rt_testing::MemoryPressureTotal();
  rt_testing::ClearMemoryPressureCalls();
  GC::AddMemoryPressure(100);
  GC::AddMemoryPressure(250);
  GC::RemoveMemoryPressure(50);
  EXPECT_EQ(rt_testing::MemoryPressureTotal() - start, 300);
  auto calls = rt_testing::MemoryPressureCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::kAdd);
  EXPECT_EQ(calls[0].bytes, 100);
  EXPECT_EQ(calls[1].bytes, 250);
  EXPECT_EQ(calls[2].kind, Kind::kRemove);
  EXPECT_EQ(calls[2].bytes, 50);
}

TEST(MemoryPressureTest, NonPositiveAmountsAreRejected) {
  // A refused amount must throw before it changes the total.
  const std::int64_t start = rt_testing::MemoryPressureTotal();
  EXPECT_ANY_THROW(GC::AddMemoryPressure(0));
  EXPECT_ANY_THROW(GC::RemoveMemoryPressure(-5));
  EXPECT_EQ(rt_testing::MemoryPressureTotal(), start);
}

TEST(MemoryPressureTest, HistoryKeepsTheLatestCallsWithoutGrowing) {
  rt_testing::ClearMemoryPressureCalls();
  const std::uint64_t before = rt_testing::MemoryPressureCallCount();
  // Adds 1, 2, 3 and so on, ten more calls than the history holds. The oldest ten drop out, so the
  // first entry kept is 11, while the call count still includes them all.
  for (std::size_t i = 1; i <= rt_testing::kMemoryPressureHistory + 10; ++i)
    GC::AddMemoryPressure(static_cast<std::int64_t>(i));
  auto calls = rt_testing::MemoryPressureCalls();
  ASSERT_EQ(calls.size(), rt_testing::kMemoryPressureHistory);
  EXPECT_EQ(calls.front().bytes, 11);
  EXPECT_EQ(calls.back().bytes, static_cast<std::int64_t>(rt_testing::kMemoryPressureHistory + 10));
  EXPECT_EQ(rt_testing::MemoryPressureCallCount() - before,
            rt_testing::kMemoryPressureHistory + 10);
}

}  // namespace
