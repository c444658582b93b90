#include "renderer/ScriptableRenderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace renderer {
namespace {

using Op = ScriptableRenderer::Op;
using ::testing::ElementsAre;

// Makes a window handle from a plain number. The tests compare or ignore the value, so no real
// window has to exist.
HWND Handle(std::intptr_t value) {
  return reinterpret_cast<HWND>(value);
}

// Makes one call with fixed arguments and returns its result, so that one test body can serve the
// three ops that are scripted here. kLog leaves the switch and yields -999, a value no script in
// these tests uses.
std::int32_t CallOp(IWindowsVideoControl& renderer, Op op) {
  switch (op) {
    case Op::kSetScreenSize:
      return renderer.setScreenSize(1, 2);
    case Op::kSetWindow:
      return renderer.setWindow(Handle(3));
    case Op::kRenderFrame:
      return renderer.renderFrame(4, 5);
    case Op::kLog:
      break;
  }
  return -999;
}

class ScriptedResultsTest : public ::testing::TestWithParam<Op> {};

TEST_P(ScriptedResultsTest, HandsOutTheScriptThenTheDefault) {
  ScriptableRenderer renderer;
  EXPECT_EQ(CallOp(renderer, GetParam()), 0);  // unscripted
  // Queues three results and makes 42 the answer once they run out. The 0 in the middle shows that
  // a zero is handed out like any other result and does not end the script.
  renderer.SetResults(GetParam(), {5, 0, -7}, 42);
  std::vector<std::int32_t> results;
  for (int i = 0; i < 5; ++i)
    results.push_back(CallOp(renderer, GetParam()));
  EXPECT_THAT(results, ElementsAre(5, 0, -7, 42, 42));

  // The other ops keep their own scripts.
  for (Op other : {Op::kSetScreenSize, Op::kSetWindow, Op::kRenderFrame}) {
    // These were never scripted, so they still answer 0; a script shared between ops would give 42
    // here.
    if (other != GetParam()) {
      EXPECT_EQ(CallOp(renderer, other), 0);
    }
  }
  // Each recorded call carries the result it was given.
  std::vector<std::int32_t> recorded;
  for (const auto& call : renderer.Calls(GetParam()))
    recorded.push_back(call.result);
  // Six entries: the unscripted call made first, then the five from the loop. Setting a script
  // therefore leaves earlier records in place.
  EXPECT_THAT(recorded, ElementsAre(0, 5, 0, -7, 42, 42));

  // A new script replaces the old one together with its default: with no second argument the
  // default is 0 again, not 42.
  renderer.SetResults(GetParam(), {9});
  EXPECT_EQ(CallOp(renderer, GetParam()), 9);
  EXPECT_EQ(CallOp(renderer, GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(Ops, ScriptedResultsTest,
                         ::testing::Values(Op::kSetScreenSize, Op::kSetWindow, Op::kRenderFrame));

TEST(ScriptableRendererTest, RecordsCallsInOrderWithArgumentsAndThread) {
  ScriptableRenderer renderer;
  IWindowsVideoControl& bySlot = renderer;
  bySlot.setScreenSize(3840, 2160);
  std::thread::id other;
  // Joining at once fixes the order of the calls, with these two between the main thread's, and
  // makes `other` ready to read afterwards.
  std::thread([&] {
    other = std::this_thread::get_id();
    bySlot.setWindow(Handle(0x1234));
    bySlot.log(4, "error %d", 17);
  }).join();
  bySlot.renderFrame(640, 480);

  const auto calls = renderer.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].op, Op::kSetScreenSize);
  EXPECT_EQ(calls[0].width, 3840u);
  EXPECT_EQ(calls[0].height, 2160u);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[1].op, Op::kSetWindow);
  EXPECT_EQ(calls[1].window, 0x1234);
  EXPECT_EQ(calls[1].thread, other);
  EXPECT_EQ(calls[2].op, Op::kLog);
  EXPECT_EQ(calls[2].level, 4);
  EXPECT_EQ(calls[2].text, "error 17");
  EXPECT_EQ(calls[2].thread, other);
  EXPECT_EQ(calls[3].op, Op::kRenderFrame);
  EXPECT_EQ(calls[3].width, 640u);
  EXPECT_EQ(calls[3].height, 480u);
  EXPECT_EQ(renderer.CallCount(Op::kLog), 1u);

  // Clears the counts as well as the records, as the two checks below show.
  renderer.ClearCalls();
  EXPECT_TRUE(renderer.Calls().empty());
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 0u);
}

TEST(ScriptableRendererTest, FormatsLogLinesAsPrintfWould) {
  ScriptableRenderer renderer;
  IWindowsVideoControl& bySlot = renderer;
  // Long enough to show up a formatter that cuts lines off at a fixed buffer size.
  const std::string longText(5000, 'x');
  bySlot.log(2048, "DX9ExVideoControl::onRegisterRenderParamsChanged %f x %f", 1920.0, 1080.0);
  // 4294967295 would print as -1 if %u were read as signed. %5.2f rounds 3.14159 to 3.14 and pads
  // it to five characters, hence the two spaces after "c" in the expected line.
  bySlot.log(2, "%d %u %s %c %5.2f%% %lld %x", -1, 4294967295u, "text", 'c', 3.14159, -9000000000LL,
             255u);
  bySlot.log(4, "%s|end", longText.c_str());
  bySlot.log(2, "no arguments 100%%");

  EXPECT_THAT(renderer.LogLines(),
              ElementsAre("DX9ExVideoControl::onRegisterRenderParamsChanged 1920.000000 x "
                          "1080.000000",
                          "-1 4294967295 text c  3.14% -9000000000 ff", longText + "|end",
                          "no arguments 100%"));
  // Passing a level selects the lines logged at exactly that level: those at 2 and 2048 are left
  // out.
  EXPECT_THAT(renderer.LogLines(4), ElementsAre(longText + "|end"));
}

TEST(ScriptableRendererTest, RenderHookRunsInsideRenderFrameAndMayCallBack) {
  ScriptableRenderer renderer;
  renderer.SetResults(Op::kRenderFrame, {3});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
  // The hook calls the renderer again while renderFrame is still running, so a non-recursive lock
  // held around the hook would deadlock here.
  renderer.OnRenderFrame([&](std::uint32_t width, std::uint32_t height) {
    seen.emplace_back(width, height);
    // A presenter reached from the hook may log through the same renderer.
    renderer.log(2, "inside %u", renderer.CallCount(Op::kRenderFrame));
  });
  EXPECT_EQ(renderer.renderFrame(800, 600), 3);

  EXPECT_THAT(seen, ElementsAre(std::pair<std::uint32_t, std::uint32_t>(800, 600)));
  const auto calls = renderer.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The frame is recorded and counted before the hook runs, so its entry comes first and the hook
  // already reads a count of 1.
  EXPECT_EQ(calls[0].op, Op::kRenderFrame);
  EXPECT_EQ(calls[1].text, "inside 1");
}

TEST(ScriptableRendererTest, WithRecordingOffOnlyCountsAndAnswers) {
  ScriptableRenderer renderer;
  renderer.SetResults(Op::kRenderFrame, {8});
  // Only the records stop: scripted results are still handed out and the counts still rise.
  renderer.SetRecording(false);
  EXPECT_EQ(renderer.renderFrame(1, 1), 8);
  renderer.setWindow(Handle(1));
  renderer.log(2, "%s", "dropped");
  renderer.log(2, "%s", "dropped");

  EXPECT_TRUE(renderer.Calls().empty());
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 1u);
  EXPECT_EQ(renderer.CallCount(Op::kLog), 2u);

  // Recording resumes from here; the two lines dropped above do not come back.
  renderer.SetRecording(true);
  renderer.log(2, "kept");
  EXPECT_THAT(renderer.LogLines(), ElementsAre("kept"));
}

TEST(ScriptableRendererTest, CallsFromManyThreadsAreAllRecorded) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 300;
  ScriptableRenderer renderer;
  renderer.OnRenderFrame([&](std::uint32_t, std::uint32_t) { renderer.log(2048, "hook"); });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads are running.
    threads.emplace_back([&renderer, t] {
      for (int i = 0; i < kCalls; ++i) {
        renderer.renderFrame(static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(i));
        renderer.log(2, "thread %d call %d", t, i);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), std::size_t{kThreads * kCalls});
  // Each pass logs twice, once from the hook at 2048 and once directly at 2. With 4 * 300 = 1200
  // passes that makes 2400 logs, 1200 of them at level 2, and 3600 calls together with the frames.
  EXPECT_EQ(renderer.CallCount(Op::kLog), std::size_t{2 * kThreads * kCalls});
  EXPECT_EQ(renderer.LogLines(2).size(), std::size_t{kThreads * kCalls});
  EXPECT_EQ(renderer.Calls().size(), std::size_t{3 * kThreads * kCalls});
}

}  // namespace
}  // namespace renderer
