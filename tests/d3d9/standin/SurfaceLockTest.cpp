#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/d3d9/standin/Surface.h"

// Our surface locks as the platform's does: at most one lock at a time, refused rather than
// waited for, and a part of the surface by its rectangle.
namespace {

using platform::d3d9::Surface;

class SurfaceLockTest : public ::testing::Test {
 protected:
  void TearDown() override { surface->Release(); }
  Surface* surface = Surface::Create(8, 4);
};

TEST_F(SurfaceLockTest, ASecondLockIsRefusedOnAnyThreadAndAnUnlockWithoutALockToo) {
  EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
  D3DLOCKED_RECT again{};
  EXPECT_EQ(surface->LockRect(&again, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
  HRESULT fromAnotherThread = S_OK;
  // The join returns only because the lock is refused at once; a lock that waited would hang here,
  // as this thread unlocks later.
  std::thread([&] { fromAnotherThread = surface->LockRect(&again, nullptr, 0); }).join();
  EXPECT_EQ(fromAnotherThread, D3DERR_INVALIDCALL);
  EXPECT_EQ(surface->UnlockRect(), S_OK);
  EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL);
  // Free again once unlocked.
  ASSERT_EQ(surface->LockRect(&again, nullptr, 0), S_OK);
  EXPECT_EQ(surface->UnlockRect(), S_OK);
}

TEST_F(SurfaceLockTest, ARectangleLocksItsPartAndOneOutsideIsRefused) {
  D3DLOCKED_RECT whole{};
  ASSERT_EQ(surface->LockRect(&whole, nullptr, 0), S_OK);
  ASSERT_EQ(surface->UnlockRect(), S_OK);
  const RECT inside{2, 1, 5, 3};
  D3DLOCKED_RECT part{};
  ASSERT_EQ(surface->LockRect(&part, &inside, 0), S_OK);
  EXPECT_EQ(part.Pitch, whole.Pitch);
  // The rectangle starts at column 2 of row 1: one whole pitch down, then two pixels of 4 bytes,
  // or 8 bytes, across.
  EXPECT_EQ(static_cast<unsigned char*>(part.pBits),
            static_cast<unsigned char*>(whole.pBits) + 1 * whole.Pitch + 2 * 4);
  ASSERT_EQ(surface->UnlockRect(), S_OK);

  // In turn: right edge 9 beyond width 8, bottom 5 beyond height 4, a negative left edge, no width
  // (3 to 3) and no height (2 to 2).
  for (const RECT& outside : {RECT{0, 0, 9, 1}, RECT{0, 0, 1, 5}, RECT{-1, 0, 1, 1},
                              RECT{3, 1, 3, 2}, RECT{1, 2, 2, 2}}) {
    EXPECT_EQ(surface->LockRect(&part, &outside, 0), D3DERR_INVALIDCALL)
        << outside.left << "," << outside.top << " " << outside.right << "," << outside.bottom;
  }
  // Nothing stayed locked.
  EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL);
}

}  // namespace
