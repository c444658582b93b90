/*
 * Checks the process-wide list of video control registrations: lookup by id, the log of calls, the
 * choice among registrations that share an id, and the notices to listeners. Tests change the list
 * through VideoControlList and look at the result through Registrations. The list holds pointers
 * to the callers' records, so identity is checked by address. Listeners live on the test's stack
 * and are removed before they go out of scope.
 */
#include "renderer/Registrations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bridge/RegistrationRecord.h"
#include "bridge/VideoControlList.h"

namespace renderer {
namespace {

using ORVEX::WindowsVideoControl::kDX9ExControlType;
using ORVEX::WindowsVideoControl::kDXVAControlType;
using ORVEX::WindowsVideoControl::RegistrationRecord;
using ORVEX::WindowsVideoControl::StoreField;
using ORVEX::WindowsVideoControl::VideoControlList;

// Empty callbacks: the tests need non-null addresses to mark a record as live, not any behaviour.
void ORVEX_STDCALL NoRenderer(ORVEX::WindowsVideoControl::IWindowsVideoControl*) {}
void ORVEX_STDCALL NoSurface(void*, std::int32_t, std::int32_t) {}
void ORVEX_STDCALL NoFrame() {}

// Sets both callbacks that removal looks at; the remaining members stay zero.
WindowsVideoControlDetails LiveRecord(std::int32_t type) {
  WindowsVideoControlDetails record{};
  record.type = type;
  record.registerRenderParamsChanged = &NoRenderer;
  record.videoSurfaceUpdated = &NoSurface;
  return record;
}

// The list is static and outlives a test, so it is emptied on both sides of one.
class RegistrationsTest : public ::testing::Test {
 protected:
  void SetUp() override { Registrations::Clear(); }
  void TearDown() override { Registrations::Clear(); }
};

TEST_F(RegistrationsTest, KeepsIdToRecordAndEveryCallInOrder) {
  auto a = LiveRecord(kDX9ExControlType);
  auto b = LiveRecord(kDXVAControlType);
  VideoControlList::addDX9ExVideoControl(1, &a);
  VideoControlList::addDX9ExVideoControl(2, &b);
  EXPECT_EQ(Registrations::Find(1), &a);
  EXPECT_EQ(Registrations::Find(2), &b);
  EXPECT_EQ(Registrations::ActiveCount(), 2u);

  VideoControlList::removeDX9ExVideoControl(1);
  VideoControlList::removeDX9ExVideoControl(9);  // never registered

  EXPECT_EQ(Registrations::Find(1), nullptr);
  const auto active = Registrations::Active();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].id, 2u);
  EXPECT_EQ(active[0].record, &b);

  const auto calls = Registrations::Calls();
  // Four entries for two adds and two removals: removing the unknown id 9 is logged too, with a
  // null record. The assertion also keeps the loop below within the expected array.
  ASSERT_EQ(calls.size(), 4u);
  using Kind = RegistrationCall::Kind;
  const struct {
    Kind kind;
    std::uint32_t id;
    WindowsVideoControlDetails* record;
  } expected[] = {{Kind::kAdd, 1, &a},
                  {Kind::kAdd, 2, &b},
                  {Kind::kRemove, 1, &a},
                  {Kind::kRemove, 9, nullptr}};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].kind, expected[i].kind) << i;
    EXPECT_EQ(calls[i].id, expected[i].id) << i;
    EXPECT_EQ(calls[i].record, expected[i].record) << i;
    EXPECT_EQ(calls[i].thread, std::this_thread::get_id()) << i;
  }
}

TEST_F(RegistrationsTest, ReportsTheRemovingThread) {
  auto a = LiveRecord(kDX9ExControlType);
  VideoControlList::addDX9ExVideoControl(1, &a);
  std::thread::id finaliser;
  std::thread([&] {
    // Written before the removal and read after join, so the comparison needs no lock.
    finaliser = std::this_thread::get_id();
    VideoControlList::removeDX9ExVideoControl(1);
  }).join();
  EXPECT_EQ(Registrations::Calls().back().thread, finaliser);
}

// Two presenter kinds both register under id 1; removal takes the one that cleaned up.
struct SharedIdCase {
  // Which of the two records is cleared before the first removal, and whether that removal should
  // take the older one.
  bool olderCleared;
  bool youngerCleared;
  bool removesOlder;
};

class SharedIdTest : public RegistrationsTest,
                     public ::testing::WithParamInterface<SharedIdCase> {};

TEST_P(SharedIdTest, RemovesTheRegistrationWhoseCallbacksWereCleared) {
  const SharedIdCase& c = GetParam();
  // Filled and cleared as the presenters' own records are.
  RegistrationRecord older;
  RegistrationRecord younger;
  older.Fill(kDX9ExControlType, &NoRenderer, &NoSurface, &NoFrame);
  younger.Fill(kDXVAControlType, &NoRenderer, &NoSurface);
  // Both are registered while live and cleared afterwards, so the list has to look at a record's
  // callbacks when removing, not when adding.
  older.Register(1);
  younger.Register(1);
  if (c.olderCleared)
    older.ClearCallbacksAndWindow();
  if (c.youngerCleared)
    younger.ClearCallbacksAndWindow();

  // Lookup returns the older registration whether or not it was cleared; clearing affects removal
  // alone.
  EXPECT_EQ(Registrations::Find(1), older.Details());
  VideoControlList::removeDX9ExVideoControl(1);

  WindowsVideoControlDetails* removed = c.removesOlder ? older.Details() : younger.Details();
  WindowsVideoControlDetails* kept = c.removesOlder ? younger.Details() : older.Details();
  EXPECT_EQ(Registrations::Calls().back().record, removed);
  EXPECT_EQ(Registrations::Find(1), kept);
  // A second removal under the same id takes the remaining record, even if its callbacks are still
  // set.
  VideoControlList::removeDX9ExVideoControl(1);
  EXPECT_EQ(Registrations::Calls().back().record, kept);
  EXPECT_EQ(Registrations::ActiveCount(), 0u);
}

// In order: the younger alone is cleared and goes first; the older alone is cleared and goes;
// neither is cleared and the older goes; both are cleared and the older goes. So the earliest
// cleared one is taken, or else the earliest.
INSTANTIATE_TEST_SUITE_P(Cases, SharedIdTest,
                         ::testing::Values(SharedIdCase{false, true, false},
                                           SharedIdCase{true, false, true},
                                           SharedIdCase{false, false, true},
                                           SharedIdCase{true, true, true}));

TEST_F(RegistrationsTest, PartlyClearedCallbacksDoNotMarkTheRemovedRegistration) {
  auto older = LiveRecord(kDX9ExControlType);
  auto younger = LiveRecord(kDXVAControlType);
  VideoControlList::addDX9ExVideoControl(1, &older);
  VideoControlList::addDX9ExVideoControl(1, &younger);
  // Clears one callback of the two. The younger record still counts as live, so the removal falls
  // back to the older.
  StoreField(younger.videoSurfaceUpdated, ORVEX::WindowsVideoControl::VideoSurfaceUpdatedFn{});
  VideoControlList::removeDX9ExVideoControl(1);
  EXPECT_EQ(Registrations::Calls().back().record, &older);
}

// Records what it is told and what the list looked like then; calls back into the list, which
// would deadlock if the list's lock were held.
class RecordingListener final : public RegistrationListener {
 public:
  // The found member is what a lookup of the same id returned during the callback.
  struct Event {
    bool added;
    std::uint32_t id;
    WindowsVideoControlDetails* record;
    WindowsVideoControlDetails* found;
  };
  void OnAdded(const Registration& r) override {
    events.push_back({true, r.id, r.record, Registrations::Find(r.id)});
  }
  void OnRemoving(const Registration& r) override {
    events.push_back({false, r.id, r.record, Registrations::Find(r.id)});
  }
  std::vector<Event> events;
};

TEST_F(RegistrationsTest, TellsListenersAfterAddingAndBeforeRemovalReturns) {
  RecordingListener listener;
  Registrations::AddListener(&listener);
  auto a = LiveRecord(kDX9ExControlType);
  VideoControlList::addDX9ExVideoControl(5, &a);
  VideoControlList::removeDX9ExVideoControl(6);  // finds nothing: no one is told
  VideoControlList::removeDX9ExVideoControl(5);
  Registrations::RemoveListener(&listener);
  // Added after the listener was removed, so it must not raise the event count above 2.
  VideoControlList::addDX9ExVideoControl(5, &a);

  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_TRUE(listener.events[0].added);
  EXPECT_EQ(listener.events[0].id, 5u);
  EXPECT_EQ(listener.events[0].record, &a);
  EXPECT_EQ(listener.events[0].found, &a);  // listed already
  EXPECT_FALSE(listener.events[1].added);
  EXPECT_EQ(listener.events[1].record, &a);
  EXPECT_EQ(listener.events[1].found, nullptr);  // unlisted, but removal has not returned
}

// Holds the first OnAdded until released.
class BlockingListener final : public RegistrationListener {
 public:
  // Announces that it is inside the callback, then spins. The call is counted after the release,
  // so a finished notice is what calls measures.
  void OnAdded(const Registration&) override {
    entered = true;
    while (!release)
      std::this_thread::yield();
    ++calls;
  }
  void OnRemoving(const Registration&) override { ++calls; }
  // Atomic because the test thread and the notifying thread both use them.
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
};

TEST_F(RegistrationsTest, RemoveListenerWaitsForANotificationInFlight) {
  BlockingListener listener;
  Registrations::AddListener(&listener);
  auto a = LiveRecord(kDX9ExControlType);
  std::thread renderer([&] { VideoControlList::addDX9ExVideoControl(1, &a); });
  // Makes sure that the notice is in flight before RemoveListener is called.
  while (!listener.entered)
    std::this_thread::yield();

  std::atomic<bool> removed{false};
  std::thread remover([&] {
    Registrations::RemoveListener(&listener);
    removed = true;
  });
  // Gives RemoveListener time to return too early. If the remover has not even started by then,
  // the flag is still false, so a slow machine cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // EXPECT and not ASSERT: leaving the function here would destroy threads that are not joined,
  // which ends the process.
  EXPECT_FALSE(removed);
  // Has to come before the joins, since both threads wait on it.
  listener.release = true;
  remover.join();
  renderer.join();
  EXPECT_TRUE(removed);
  EXPECT_EQ(listener.calls, 1);
  VideoControlList::removeDX9ExVideoControl(1);
  // Still 1: the removal came after the listener had gone.
  EXPECT_EQ(listener.calls, 1);
}

class CountingListener final : public RegistrationListener {
 public:
  void OnAdded(const Registration&) override { ++added; }
  void OnRemoving(const Registration&) override { ++removing; }
  std::atomic<int> added{0};
  std::atomic<int> removing{0};
};

// A removal may take another thread's record, but a thread adds under an id before it removes
// under it, so a removal finds something whatever the interleaving. That makes the totals exact: 4
// threads of 200 rounds give 800 adds, 800 removals and 1600 logged calls.
TEST_F(RegistrationsTest, ConcurrentRegistrationsUnderSharedIds) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  CountingListener listener;
  Registrations::AddListener(&listener);
  // One record per thread, sized up front so that the registered addresses stay valid.
  std::vector<WindowsVideoControlDetails> records(kThreads, LiveRecord(kDX9ExControlType));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&records, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Every thread uses the same few ids, as presenters of different kinds do.
        const auto id = static_cast<std::uint32_t>(i % 3 + 1);
        VideoControlList::addDX9ExVideoControl(id, &records[t]);
        (void)Registrations::Find(id);
        VideoControlList::removeDX9ExVideoControl(id);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  Registrations::RemoveListener(&listener);

  EXPECT_EQ(Registrations::ActiveCount(), 0u);
  EXPECT_EQ(Registrations::Calls().size(), 2u * kThreads * kRounds);
  EXPECT_EQ(listener.added, kThreads * kRounds);
  EXPECT_EQ(listener.removing, kThreads * kRounds);
}

}  // namespace
}  // namespace renderer
