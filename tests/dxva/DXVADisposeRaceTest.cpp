#include "tests/dxva/DXVAFixture.h"
#include "tests/support/WindowStoreSeam.h"

namespace dxva_test {
namespace {

// Another thread disposes the presenter while a frame stands between its check that no clean-up
// ran and its store of the window into the record. The clean-up runs to its end there, the
// frame's store still lands in the record, and the record is freed once the frame has left it.
TEST_F(DXVATest, DisposeOnAnotherThreadDuringAFrameLeavesTheRecordToTheFrameUntilItEnds) {
  Connect();
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  bool registeredAtStore = true;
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
  EXPECT_FALSE(registeredAtStore) << "the clean-up ran while the frame stood at the store";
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
