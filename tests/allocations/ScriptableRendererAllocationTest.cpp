/*
 * Checks that a ScriptableRenderer with recording switched off takes frame, window, size and log
 * calls without touching the heap, while its call count still advances.
 */
#include <gtest/gtest.h>

#include "renderer/ScriptableRenderer.h"
#include "tests/allocations/CountingAllocator.h"

namespace {

using allocation_counting::AllocationScope;
using renderer::ScriptableRenderer;

// Benchmarks drive presenters against a renderer that only counts.
TEST(DiagnosticLineAllocationTest, RendererWithRecordingOffAllocatesNothing) {
  ScriptableRenderer renderer;
  renderer.SetResults(ScriptableRenderer::Op::kRenderFrame, {1, 2});
  renderer.OnRenderFrame([](std::uint32_t, std::uint32_t) {});
  renderer.SetRecording(false);
  // Opened only after the scripted results and the callback are stored, since storing them may
  // allocate and would count here.
  AllocationScope scope;
  for (int i = 0; i < 3; ++i) {
    renderer.renderFrame(1, 2);
    renderer.setWindow(nullptr);
    renderer.setScreenSize(3, 4);
    renderer.log(2, "%s %d", "line that would be formatted", i);
  }
  EXPECT_EQ(scope.Count(), 0u);
  EXPECT_EQ(renderer.CallCount(ScriptableRenderer::Op::kRenderFrame), 3u);
}

}  // namespace
