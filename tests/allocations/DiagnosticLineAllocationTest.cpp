#include <gtest/gtest.h>

#include "bridge/DiagnosticLine.h"
#include "renderer/ScriptableRenderer.h"
#include "tests/allocations/CountingAllocator.h"

namespace {

using allocation_counting::AllocationScope;
using renderer::ScriptableRenderer;

// The numeric lines go out from frames and renderer threads: composing one allocates nothing.
TEST(DiagnosticLineAllocationTest, ComposedLineAllocatesNothing) {
  ScriptableRenderer renderer;
  renderer.SetRecording(false);
  AllocationScope scope;
  ORVEX::WindowsVideoControl::LogComposed(
      &renderer, 2, "DXVAVideoControl::onRendering control %d error rendering frame %d", 4u, -1);
  ORVEX::WindowsVideoControl::LogComposed(&renderer, 4, "DX9ExVideoControl::updateWindow error %d",
                                          -2147467259);
  EXPECT_EQ(scope.Count(), 0u);
  EXPECT_EQ(renderer.CallCount(ScriptableRenderer::Op::kLog), 2u);
}

// The counter itself is live here: the sized form allocates its line.
TEST(DiagnosticLineAllocationTest, SizedLineIsCounted) {
  ScriptableRenderer renderer;
  renderer.SetRecording(false);
  AllocationScope scope;
  ORVEX::WindowsVideoControl::LogWithMessage(&renderer, 4, "DX9ExVideoControl::onRendering %s",
                                             "rejected");
  EXPECT_GT(scope.Count(), 0u);
}

}  // namespace
