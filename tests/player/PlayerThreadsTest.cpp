/*
 * Reads the affinity masks of live threads before and after CpuPlacement::Settle(), with the
 * option on and off, to see which CPUs each thread may use. The last test runs the player in this
 * process and compares the returned report with its printed text and its JSON file. Parked threads
 * stand in for the player's other threads, one started on each side of the placement.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "JsonValue.h"
#include "ScratchDirectory.h"
#include "examples/player/CpuPlacement.h"
#include "examples/player/Player.h"

namespace player {
namespace {

using ::testing::HasSubstr;
using testing::JsonValue;

cpu_set_t AffinityOf(pthread_t thread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // EXPECT, because ASSERT cannot be used in a function that returns a value: a failed call is
  // recorded and the test goes on.
  EXPECT_EQ(pthread_getaffinity_np(thread, sizeof set, &set), 0);
  return set;
}

// A thread that runs until it is told to stop, so that its CPUs can be read.
class ParkedThread {
 public:
  ParkedThread()
      : thread_([this] {
          while (!stop_.load())
            std::this_thread::yield();
        }) {}
  ~ParkedThread() {
    // Set before the join, which would otherwise wait forever on the loop.
    stop_.store(true);
    thread_.join();
  }
  pthread_t Handle() { return thread_.native_handle(); }

 private:
  // Declared before thread_, since members are initialised in this order and the new thread reads
  // the flag at once.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(CpuPlacementTest, TheUiThreadGetsTheFirstCpuAloneAndEveryOtherThreadTheRest) {
  const cpu_set_t allowed = AffinityOf(pthread_self());
  if (CPU_COUNT(&allowed) < 2)
    GTEST_SKIP() << "one CPU allowed: nothing to place";
  // With CPUs 2, 3 and 5 allowed, first becomes 2 and rest {3, 5}. The search ends because at
  // least two CPUs are set.
  int first = 0;
  while (!CPU_ISSET(first, &allowed))
    ++first;
  cpu_set_t rest = allowed;
  CPU_CLR(first, &rest);

  ParkedThread before;  // started before the placement: Settle must move it
  CpuPlacement placement(true);
  EXPECT_THAT(placement.Description(), HasSubstr("alone on CPU " + std::to_string(first)));
  // Until Settle the UI thread runs on the rest too, so that threads started now inherit it.
  cpu_set_t self = AffinityOf(pthread_self());
  EXPECT_TRUE(CPU_EQUAL(&self, &rest));
  // A new thread takes the mask of the thread that creates it, so this one is on the rest without
  // being moved.
  ParkedThread after;
  cpu_set_t inherited = AffinityOf(after.Handle());
  EXPECT_TRUE(CPU_EQUAL(&inherited, &rest));

  placement.Settle();
  self = AffinityOf(pthread_self());
  EXPECT_EQ(CPU_COUNT(&self), 1);
  EXPECT_TRUE(CPU_ISSET(first, &self));
  for (ParkedThread* other : {&before, &after}) {
    const cpu_set_t set = AffinityOf(other->Handle());
    EXPECT_TRUE(CPU_EQUAL(&set, &rest));
  }
}

TEST(CpuPlacementTest, WithoutTheOptionNoThreadIsMoved) {
  // Taken afresh as the baseline, so the test assumes no particular mask on entry.
  const cpu_set_t allowed = AffinityOf(pthread_self());
  ParkedThread other;
  CpuPlacement placement(false);
  placement.Settle();
  const cpu_set_t self = AffinityOf(pthread_self());
  const cpu_set_t others = AffinityOf(other.Handle());
  EXPECT_TRUE(CPU_EQUAL(&self, &allowed));
  EXPECT_TRUE(CPU_EQUAL(&others, &allowed));
  EXPECT_THAT(placement.Description(), HasSubstr("without --ui-cpu"));
}

TEST(PlayerThreadsTest, TheUiCpuOptionIsAFlag) {
  const ParseResult parsed = ParseOptions({"--ui-cpu"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_TRUE(parsed.options->uiCpu);
  EXPECT_FALSE(ParseOptions({}).options->uiCpu);
  EXPECT_EQ(ParseOptions({"--ui-cpu=1"}).error, "--ui-cpu takes no value");
}

// The controls' share is the handlers' part and the frame clock's hand-over, each reported.
TEST(PlayerThreadsTest, TheControlsShareIsItsHandlersAndTheHandOver) {
  PlayerOptions options;
  options.hosts = 4;
  options.fps = 120;
  options.frames = 90;
  options.size = SizeDip{640, 360};
  options.snapshot.clear();
  const testing::ScratchDirectory files;
  options.jsonPath = files.Path("player-threads.json");
  std::ostringstream out;
  const PlayerReport report = RunPlayer(options, out);
  ASSERT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();

  // The DXVA-HD hosts mark their images dirty every frame, so every frame hands some over.
  EXPECT_GT(report.handOverShare, 0);
  EXPECT_GT(report.handlersShare, 0);
  // Both sides are doubles in memory, so only rounding may separate them.
  EXPECT_NEAR(report.handlersShare + report.handOverShare, report.controlsShare, 1e-12);
  EXPECT_THAT(out.str(), HasSubstr("threads: " + report.threads));
  EXPECT_THAT(out.str(), HasSubstr("hand-over"));

  std::ifstream file(options.jsonPath);
  std::stringstream text;
  text << file.rdbuf();
  std::string error;
  const std::optional<JsonValue> json = JsonValue::Parse(text.str(), error);
  ASSERT_TRUE(json) << error;
  const JsonValue& shares = (*json)["uiThreadShares"];
  // The shares have been through decimal text here, hence a wider tolerance than for the sum
  // above.
  EXPECT_NEAR(shares["handlers"].number, report.handlersShare, 1e-6);
  EXPECT_NEAR(shares["handOver"].number, report.handOverShare, 1e-6);
  EXPECT_EQ((*json)["threads"].text, report.threads);
}

}  // namespace
}  // namespace player
