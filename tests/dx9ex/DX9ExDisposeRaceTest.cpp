#include <atomic>
#include <thread>

#include "tests/dx9ex/DX9ExFixture.h"
#include "tests/support/SeamScript.h"
#include "tests/support/WindowStoreSeam.h"

namespace dx9ex_test {
namespace {

using Access = ORVEX::UI::WPF::DX9ExVideoControlTestAccess;

// The UI-thread work that writes the record's window: a frame's updateWindow, or the one that
// the registration callback queued on the dispatcher.
enum class WindowWriter { kFrame, kQueuedUpdateWindow };

class DX9ExDisposeRaceTest : public DX9ExTest,
                             public ::testing::WithParamInterface<WindowWriter> {};

// Another thread disposes the presenter while the UI thread stands between its check that no
// clean-up ran and its store into the record. The clean-up clears the record there and leaves the
// rest (detach, removal, free) to the UI thread, which does it as it leaves the record; then no
// later work touches it.
TEST_P(DX9ExDisposeRaceTest, DisposeOnAnotherThreadLeavesTheRecordToTheUIThreadUntilItLeaves) {
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  if (GetParam() == WindowWriter::kQueuedUpdateWindow) {
    Frame();
    Announce(&renderer);  // queues updateWindow
  }

  bool registeredAtStore = false;
  bool clearedAtStore = false;
  WindowsVideoControlDetails* recordAtStore = nullptr;
  {
    test_support::WindowStoreSeam seam([&] { presenter->Dispose(); },
                                       [&] {
                                         registeredAtStore =
                                             renderer::Registrations::Find(id) != nullptr;
                                         recordAtStore = Access::Record(*presenter);
                                         clearedAtStore = renderer::RecordWindow(record) == 0 &&
                                                          !renderer::CallVideoFrameReady(record);
                                       });
    if (GetParam() == WindowWriter::kFrame)
      Frame();
    else
      EXPECT_GE(Pump(), 1u);
    ASSERT_TRUE(seam.Ran());
  }
  EXPECT_TRUE(clearedAtStore) << "the clean-up cleared the record while the UI thread stood there";
  EXPECT_TRUE(registeredAtStore) << "removal waits for the UI thread to leave the record";
  EXPECT_EQ(recordAtStore, record) << "the record outlived the clean-up while in use";
  EXPECT_EQ(Access::Record(*presenter), nullptr) << "freed once the UI thread left it";
  EXPECT_EQ(renderer::Registrations::Find(id), nullptr);

  // Later frames find the presenter cleaned up.
  renderer.ClearCalls();
  Frames(2);
  Pump();
  EXPECT_EQ(renderer.Calls().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Writers, DX9ExDisposeRaceTest,
                         ::testing::Values(WindowWriter::kFrame,
                                           WindowWriter::kQueuedUpdateWindow));

// Another thread disposes the presenter while the UI thread is inside the window hand-over, after
// it read the renderer and before its calls. The hand-over then makes no call, and the clean-up's
// setWindow(0) comes while the record is still registered, the removal last.
TEST_F(DX9ExTest, DisposeDuringTheWindowHandOverMakesNoRendererCallAfterTheRemoval) {
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  Frame();
  std::atomic<int> callsWhileRemoved{0};
  renderer.SetCallProbe([&](Op) {
    if (renderer::Registrations::Find(id) == nullptr)
      callsWhileRemoved.fetch_add(1);
    return ScriptableRenderer::CallerState{};
  });
  test_support::SeamScript seams;
  seams.AtFirstHit("DX9ExVideoControl::handOverWindow renderer read",
                   [&] { std::thread([&] { presenter->Dispose(); }).join(); });
  Announce(&renderer);  // queues updateWindow
  renderer.ClearCalls();
  EXPECT_GE(Pump(), 1u);
  ASSERT_EQ(seams.Hits("DX9ExVideoControl::handOverWindow renderer read"), 1u);
  EXPECT_EQ(callsWhileRemoved.load(), 0);
  const std::vector<ScriptableRenderer::Call> setWindow = renderer.Calls(Op::kSetWindow);
  ASSERT_EQ(setWindow.size(), 1u);
  EXPECT_EQ(setWindow[0].window, 0) << "the clean-up's detach";
  EXPECT_EQ(renderer.LogLines().size(), 0u);
  EXPECT_EQ(renderer::Registrations::Find(id), nullptr);
  EXPECT_EQ(Access::Record(*presenter), nullptr);
  renderer.SetCallProbe({});
}

}  // namespace
}  // namespace dx9ex_test
