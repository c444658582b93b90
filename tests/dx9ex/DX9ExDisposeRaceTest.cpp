#include "tests/dx9ex/DX9ExFixture.h"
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
// clean-up ran and its store into the record. The clean-up runs to its end there, and the record
// stays allocated until the UI thread has left it; then it is freed, and no later work touches it.
TEST_P(DX9ExDisposeRaceTest, DisposeOnAnotherThreadLeavesTheRecordToTheUIThreadUntilItLeaves) {
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  if (GetParam() == WindowWriter::kQueuedUpdateWindow) {
    Frame();
    Announce(&renderer);  // queues updateWindow
  }

  bool registeredAtStore = true;
  WindowsVideoControlDetails* recordAtStore = nullptr;
  {
    test_support::WindowStoreSeam seam([&] { presenter->Dispose(); },
                                       [&] {
                                         registeredAtStore =
                                             renderer::Registrations::Find(id) != nullptr;
                                         recordAtStore = Access::Record(*presenter);
                                       });
    if (GetParam() == WindowWriter::kFrame)
      Frame();
    else
      EXPECT_GE(Pump(), 1u);
    ASSERT_TRUE(seam.Ran());
  }
  EXPECT_FALSE(registeredAtStore) << "the clean-up ran while the UI thread stood at the store";
  EXPECT_EQ(recordAtStore, record) << "the record outlived the clean-up while in use";
  EXPECT_EQ(Access::Record(*presenter), nullptr) << "freed once the UI thread left it";

  // Later frames find the presenter cleaned up.
  renderer.ClearCalls();
  Frames(2);
  Pump();
  EXPECT_EQ(renderer.Calls().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Writers, DX9ExDisposeRaceTest,
                         ::testing::Values(WindowWriter::kFrame,
                                           WindowWriter::kQueuedUpdateWindow));

}  // namespace
}  // namespace dx9ex_test
