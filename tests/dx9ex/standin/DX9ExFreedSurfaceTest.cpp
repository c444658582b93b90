#include <gtest/gtest.h>

#include "platform/d3d9/standin/LedgerViolation.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "tests/dx9ex/DX9ExFixture.h"

namespace dx9ex_test {
namespace {

// The presenter takes no reference on a delivered surface, so a renderer that frees one before
// the frame attaches it hands over a dangling pointer. The stand-in image does not turn that
// into a tidy rejection that the presenter would log and retry: the frame fails with the
// violation, and the presenter is left unlocked.
TEST_F(DX9ExTest, ASurfaceFreedBeforeItsFrameFailsTheFrameLoudly) {
  platform::d3d9::ObjectLedger::Instance().Reset();
  Connect();
  IDirect3DSurface9* freed = platform::d3d9::Surface::Create(16, 16);
  Deliver(freed, 16, 16);
  freed->Release();

  EXPECT_THROW(Frame(), platform::d3d9::LedgerViolation);
  EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().ViolationCount(), 1u);
  EXPECT_TRUE(renderer.LogLines(4).empty()) << "not logged as a rejected surface";
  EXPECT_EQ(Image()->LockCount(), 0);
  EXPECT_EQ(Image()->BackBuffer(), 0);

  platform::d3d9::ObjectLedger::Instance().Reset();
}

}  // namespace
}  // namespace dx9ex_test
