#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/d3d9/standin/ComObject.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"

// GCC names the sanitizers in macros, Clang answers __has_feature.
#if defined(__SANITIZE_THREAD__)
#define ORVEX_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEX_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEX_TEST_ASAN 1
#endif
#endif

namespace {

using platform::d3d9::ComObject;
using platform::d3d9::ObjectLedger;
using platform::d3d9::Surface;
using Kind = ObjectLedger::Event::Kind;

// A stand-in object of the test's own that tells when it is destroyed.
class Watched final : public IUnknown, public ComObject {
 public:
  explicit Watched(int* destructions)
      : ComObject("Watched", static_cast<IUnknown*>(this)), destructions_(destructions) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

 private:
  ~Watched() override { ++*destructions_; }
  int* destructions_;
};

class ObjectLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger.SetRecording(true);
    ledger.Reset();
  }
  ObjectLedger& ledger = ObjectLedger::Instance();
};

TEST_F(ObjectLedgerTest, TheLastReleaseDestroysTheObjectAndTheRecordStays) {
  int destructions = 0;
  auto* object = new Watched(&destructions);
  const std::uint64_t serial = object->Serial();
  const void* identity = static_cast<IUnknown*>(object);
  EXPECT_EQ(ledger.SerialOf(identity), serial);
  EXPECT_STREQ(ledger.TypeOf(identity), "Watched");

  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(destructions, 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(destructions, 1);  // at the last Release, not at some later Reset
  EXPECT_FALSE(ledger.IsLive(identity));
  EXPECT_EQ(ledger.TypeOf(identity), nullptr);

  struct Seen {
    Kind kind;
    std::uint32_t countAfter;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const ObjectLedger::Event& event : ledger.Events()) {
    EXPECT_EQ(event.serial, serial);
    EXPECT_STREQ(event.type, "Watched");
    EXPECT_EQ(event.thread, std::this_thread::get_id());
    seen.push_back({event.kind, event.countAfter});
  }
  EXPECT_EQ(seen, (std::vector<Seen>{{Kind::kCreated, 1},
                                     {Kind::kAddRef, 2},
                                     {Kind::kRelease, 1},
                                     {Kind::kRelease, 0},
                                     {Kind::kDestroyed, 0}}));
  EXPECT_THAT(ledger.DestructionOrder(), ::testing::ElementsAre(serial));
}

TEST_F(ObjectLedgerTest, DestructionOrderAndLiveCountsFollowTheReleases) {
  const std::size_t surfacesBefore = ledger.LiveCount("IDirect3DSurface9");
  const std::size_t liveBefore = ledger.LiveCount();
  Surface* a = Surface::Create(1, 1);
  Surface* b = Surface::Create(1, 1);
  Surface* c = Surface::Create(1, 1);
  int destructions = 0;
  auto* other = new Watched(&destructions);
  EXPECT_EQ(ledger.LiveCount(), liveBefore + 4);
  EXPECT_EQ(ledger.LiveCount("IDirect3DSurface9"), surfacesBefore + 3);
  EXPECT_LT(a->Serial(), b->Serial());
  EXPECT_LT(b->Serial(), c->Serial());
  const std::uint64_t serials[] = {a->Serial(), b->Serial(), c->Serial(), other->Serial()};

  c->Release();
  other->Release();
  a->Release();
  EXPECT_EQ(ledger.LiveCount("IDirect3DSurface9"), surfacesBefore + 1);
  b->Release();
  EXPECT_EQ(ledger.LiveCount(), liveBefore);
  EXPECT_THAT(ledger.DestructionOrder(),
              ::testing::ElementsAre(serials[2], serials[3], serials[0], serials[1]));

  // Recording off keeps the live table and the counts, and no events.
  ledger.Reset();
  ledger.SetRecording(false);
  Surface* unrecorded = Surface::Create(1, 1);
  EXPECT_TRUE(ledger.IsLive(static_cast<IDirect3DSurface9*>(unrecorded)));
  unrecorded->Release();
  EXPECT_EQ(ledger.LiveCount(), liveBefore);
  EXPECT_TRUE(ledger.Events().empty());
  ledger.SetRecording(true);
}

// Memory is really given back, so an address comes round again: the ledger then knows the new
// object, never the old one.
TEST_F(ObjectLedgerTest, AnAddressTakenAgainBelongsToTheNewObject) {
  std::vector<Surface*> made;
  const void* reused = nullptr;
  std::uint64_t oldSerial = 0;
  Surface* first = Surface::Create(4, 4);
  const void* firstAddress = static_cast<IDirect3DSurface9*>(first);
  oldSerial = first->Serial();
  first->Release();
  for (int i = 0; i < 1000 && reused == nullptr; ++i) {
    Surface* s = Surface::Create(4, 4);
    made.push_back(s);
    if (static_cast<IDirect3DSurface9*>(s) == firstAddress)
      reused = firstAddress;
  }
  if (reused == nullptr) {
    for (Surface* s : made)
      s->Release();
    GTEST_SKIP() << "the allocator handed out no freed address again";
  }
  EXPECT_NE(ledger.SerialOf(reused), oldSerial);
  EXPECT_EQ(ledger.SerialOf(reused), made.back()->Serial());
  for (Surface* s : made)
    s->Release();
  EXPECT_FALSE(ledger.IsLive(reused));
}

TEST_F(ObjectLedgerTest, EventsFromManyThreadsAreAllKept) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  Surface* shared = Surface::Create(1, 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([shared] {
      for (int i = 0; i < kRounds; ++i) {
        shared->AddRef();
        shared->Release();
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  std::size_t addRefs = 0;
  std::size_t releases = 0;
  for (const ObjectLedger::Event& event : ledger.Events()) {
    addRefs += event.kind == Kind::kAddRef ? 1 : 0;
    releases += event.kind == Kind::kRelease ? 1 : 0;
  }
  EXPECT_EQ(addRefs, std::size_t{kThreads} * kRounds);
  EXPECT_EQ(releases, std::size_t{kThreads} * kRounds);
  EXPECT_EQ(shared->RefCount(), 1u);
  shared->Release();
}

TEST_F(ObjectLedgerTest, AFullEventLogSaysSoInsteadOfAnsweringWrong) {
  Surface* s = Surface::Create(1, 1);
  for (std::size_t i = 0; i < ObjectLedger::kEventCapacity; ++i)
    s->AddRef();
  EXPECT_THROW(ledger.Events(), std::length_error);
  EXPECT_THROW(ledger.DestructionOrder(), std::length_error);
  for (std::size_t i = 0; i < ObjectLedger::kEventCapacity; ++i)
    s->Release();
  EXPECT_EQ(s->RefCount(), 1u);  // the counts stay exact
  ledger.Reset();
  s->Release();
  EXPECT_EQ(ledger.Events().size(), 2u);  // release, destroyed
}

#if defined(ORVEX_TEST_ASAN)
// Nothing of a released object is kept: a release too many is a use after free, and the
// sanitizers say so (Clang's UndefinedBehaviorSanitizer finds the freed object's type gone before
// AddressSanitizer reads it).
TEST(ObjectLedgerFreeTest, AReleaseTooManyIsReportedAsAUseAfterFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Surface* s = Surface::Create(1, 1);
        s->Release();
        s->Release();
      },
      "heap-use-after-free|does not point to an object of type");
}
#endif

#if defined(ORVEX_TEST_TSAN)
// The ledger must order no threads: a value handed from one thread to another with no
// synchronisation of its own stays a data race for ThreadSanitizer, however much reference
// counting and creating the two threads do in between. (A ledger behind one mutex would make
// the second thread's AddRef happen after the first thread's, and hide the race.)
TEST(ObjectLedgerRaceTest, CountingAddsNoHappensBeforeEdge) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Surface* shared = Surface::Create(1, 1);
        static int handedOver = 0;  // the unsynchronised hand-over
        std::atomic<bool> written{false};
        std::thread writer([&] {
          handedOver = 42;
          shared->AddRef();
          shared->Release();
          Surface::Create(1, 1)->Release();
          written.store(true, std::memory_order_relaxed);
        });
        while (!written.load(std::memory_order_relaxed))
          std::this_thread::yield();
        Surface::Create(1, 1)->Release();
        shared->AddRef();
        shared->Release();
        const int seen = handedOver;
        writer.join();
        shared->Release();
        std::exit(seen == 42 ? 0 : 1);
      },
      ::testing::ExitedWithCode(66), "data race");
}
#endif

}  // namespace
