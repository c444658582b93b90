#include "tests/dxva/DXVAFixture.h"
#include "tests/support/WindowStoreSeam.h"

namespace dxva_test {
namespace {

// Another thread disposes the presenter while a frame stands between its check that no clean-up
// ran and its store of the window into the record. The clean-up runs to its end there, the
// frame's store still lands in the record, and the removal and the free come once the frame has
// left it, after the frame's renderer calls.
TEST_F(DXVATest, DisposeOnAnotherThreadDuringAFrameLeavesTheRecordToTheFrameUntilItEnds) {
  Connect();
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  bool registeredAtStore = false;
  WindowsVideoControlDetails* recordAtStore = nullptr;
  {
    test_support::WindowStoreSeam seam([&] { presenter->Dispose(); },
                                       [&] {
                                         registeredAtStore =
                                             renderer::Registrations::Find(id) != nullptr;
                                         recordAtStore = Access::Record(*presenter);
                                       });
    Frame();
    ASSERT_TRUE(seam.Ran());
  }
  EXPECT_TRUE(registeredAtStore) << "removal waits for the frame to leave the record";
  EXPECT_EQ(renderer::Registrations::Find(id), nullptr);
  EXPECT_EQ(recordAtStore, record) << "the record outlived the clean-up while in use";
  EXPECT_EQ(Access::Record(*presenter), nullptr) << "freed once the frame left it";
  EXPECT_EQ(Access::Renderer(*presenter), nullptr);
  EXPECT_EQ(Image()->LockCount(), 0);

  renderer.ClearCalls();
  Frame();
  EXPECT_EQ(renderer.Calls().size(), 0u) << "later frames do nothing";
}

}  // namespace
}  // namespace dxva_test
