/*
 * Runs the engine end to end against a fake control that registers plain callbacks and keeps what
 * they deliver. A test starts an engine, registers a record, waits for the engine's threads to
 * call back, and then calls renderFrame itself through the renderer it was given. It ends by
 * clearing the callbacks and removing the control, after which rendering must be refused and the
 * object ledger must show no live objects. The callbacks have no context argument, so they share
 * one global control, which SetUp resets.
 */
#include "renderer/SampleEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "bridge/VideoControlList.h"
#include "platform/d3d9/ObjectLedger.h"
#include "platform/d3d9/Surface.h"
#include "renderer/TestPattern.h"

namespace renderer {
namespace {

using ORVEX::WindowsVideoControl::kDX9ExControlType;
using ORVEX::WindowsVideoControl::kDXVAControlType;
using ORVEX::WindowsVideoControl::StoreField;
using ORVEX::WindowsVideoControl::VideoControlList;

// The control's side, reached through plain callbacks as a presenter's native entry points are.
struct FakeControl {
  // Atomic because the test thread polls it while a callback may be storing it from another
  // thread.
  std::atomic<IWindowsVideoControl*> renderer{nullptr};
  std::atomic<int> frameReadyCalls{0};
  std::mutex mutex;
  std::vector<void*> surfaces;  // as delivered, guarded by mutex

  // The count and a later Surface(i) take the lock separately. An index below the count stays
  // valid because the list only grows until the next SetUp.
  std::size_t SurfaceCount() {
    std::lock_guard lock(mutex);
    return surfaces.size();
  }
  void* Surface(std::size_t i) {
    std::lock_guard lock(mutex);
    return surfaces[i];
  }
} control;

void ORVEX_STDCALL OnRegister(IWindowsVideoControl* renderer) {
  control.renderer.store(renderer);
}
// Keeps the bare pointer and takes no reference of its own. Whether the control owes a Release
// depends on the control type, as the two tests show.
void ORVEX_STDCALL OnSurface(void* surface, std::int32_t, std::int32_t) {
  std::lock_guard lock(control.mutex);
  control.surfaces.push_back(surface);
}
void ORVEX_STDCALL OnFrameReady() {
  control.frameReadyCalls.fetch_add(1);
}

WindowsVideoControlDetails Record(std::int32_t type) {
  // Value-initialised, so fields not set below are zero or null: a DXVA-HD record has no
  // frame-ready callback, and neither type has a window yet.
  WindowsVideoControlDetails record{};
  record.type = type;
  record.registerRenderParamsChanged = &OnRegister;
  record.videoSurfaceUpdated = &OnSurface;
  if (type == kDX9ExControlType)
    record.videoFrameReady = &OnFrameReady;
  return record;
}

// What a presenter's clean-up does before it deregisters.
void ClearCallbacks(WindowsVideoControlDetails& record) {
  StoreField(record.registerRenderParamsChanged,
             ORVEX::WindowsVideoControl::RegisterRenderParamsChangedFn{});
  StoreField(record.videoSurfaceUpdated, ORVEX::WindowsVideoControl::VideoSurfaceUpdatedFn{});
  StoreField(record.videoFrameReady, ORVEX::WindowsVideoControl::VideoFrameReadyFn{});
}

// The engine's threads are real: wait for them, within a bound.
bool WaitFor(const std::function<bool()>& condition) {
  // The steady clock keeps the bound right if the system time is changed. The condition is tested
  // before the deadline, so one that already holds returns true without sleeping.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

platform::d3d9::Surface* AsSurface(void* pointer) {
  return platform::d3d9::Surface::FromPointer(pointer);
}

SampleEngine::Options FastStreams() {
  SampleEngine::Options options;
  options.streamWidth = 64;
  options.streamHeight = 36;
  // 500 frames per second is one every 2 ms, so waiting for a new frame costs little, and 64 x 36
  // pixels are quick to draw.
  options.framesPerSecond = {500};
  return options;
}

class SampleEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registrations and control both outlive a test, so leftovers of the previous one would
    // satisfy the waits of the next too early.
    Registrations::Clear();
    control.renderer.store(nullptr);
    control.frameReadyCalls.store(0);
    std::lock_guard lock(control.mutex);
    control.surfaces.clear();
  }

  // Waits until the stream has produced a frame newer than the last one this test rendered.
  bool WaitForNewFrame(SampleEngine& engine) {
    const bool fresh = WaitFor([&] { return engine.Stats().at(0).framesProduced > lastFrame_; });
    // Read again after the wait, since more frames may have come. If the last count was 5 and this
    // reads 7, the next call waits for at least 8.
    lastFrame_ = engine.Stats().at(0).framesProduced;
    return fresh;
  }

  // The count of produced frames at the last wait; from 0, the first wait is satisfied by the
  // first frame.
  std::uint64_t lastFrame_ = 0;
};

TEST_F(SampleEngineTest, DXVAHDReusesAPoolSurfaceOnlyOnceTheControlGaveItBack) {
  SampleEngine engine(FastStreams());
  engine.Start();
  auto record = Record(kDXVAControlType);
  // A non-null handle is enough here; no real window is opened. It is set before registering, so
  // renderFrame finds a window from the start.
  record.window = reinterpret_cast<HWND>(std::intptr_t{0x1234});
  VideoControlList::addDX9ExVideoControl(1, &record);
  ASSERT_TRUE(WaitFor([] { return control.renderer.load() != nullptr; }));
  IWindowsVideoControl* renderer = control.renderer.load();

  // The control keeps every surface: the pool runs dry at its capacity.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(WaitForNewFrame(engine));
    // Returns 0 even when no surface is free: the frame is then counted in
    // framesWithoutFreeSurface and nothing is delivered.
    EXPECT_EQ(renderer->renderFrame(64, 36), 0);
  }
  ASSERT_EQ(control.SurfaceCount(), SampleRenderer::kPoolCapacity);
  std::set<void*> distinct;
  for (std::size_t i = 0; i < control.SurfaceCount(); ++i) {
    ASSERT_NE(AsSurface(control.Surface(i)), nullptr);
    EXPECT_EQ(AsSurface(control.Surface(i))->Width(), 64u);
    EXPECT_EQ(AsSurface(control.Surface(i))->RefCount(), 2u) << "the pool's and the control's";
    distinct.insert(control.Surface(i));
  }
  EXPECT_EQ(distinct.size(), SampleRenderer::kPoolCapacity);
  EXPECT_GT(engine.Stats().at(0).framesWithoutFreeSurface, 0u);

  // Given back, a surface is the next one drawn into and handed over.
  void* returned = control.Surface(1);
  // Takes the count from 2 to 1, leaving the pool's reference alone. This makes it the one surface
  // the pool can reuse.
  AsSurface(returned)->Release();
  ASSERT_TRUE(WaitForNewFrame(engine));
  EXPECT_EQ(renderer->renderFrame(64, 36), 0);
  ASSERT_EQ(control.SurfaceCount(), SampleRenderer::kPoolCapacity + 1);
  EXPECT_EQ(control.Surface(SampleRenderer::kPoolCapacity), returned);

  ClearCallbacks(record);
  VideoControlList::removeDX9ExVideoControl(1);
  EXPECT_EQ(engine.RunningCount(), 0u);
  // The renderer pointer is still called after removal and has to answer with an error.
  EXPECT_EQ(renderer->renderFrame(64, 36), SampleRenderer::kErrorStopped);
  // The control gives back what it still holds: the returned surface only once, as handed over
  // a second time.
  for (std::size_t i = 0; i < control.SurfaceCount(); ++i) {
    // The surface at index 1 is also the last entry. Its first reference was given back above, so
    // only the one from its second delivery remains, and that is released at the last index.
    if (i != 1)
      AsSurface(control.Surface(i))->Release();
  }
  // Checked while the engine still exists, so removing the control, not destroying the engine,
  // must have dropped the pool's references.
  EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().LiveCount(), 0u);
  EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().ViolationCount(), 0u);
}

TEST_F(SampleEngineTest, DX9ExRendersIntoItsTargetAndFallsSilentOnceRemoved) {
  SampleEngine engine(FastStreams());
  engine.Start();
  auto record = Record(kDX9ExControlType);
  VideoControlList::addDX9ExVideoControl(1, &record);
  ASSERT_TRUE(WaitFor([] { return control.frameReadyCalls.load() >= 3; }));
  IWindowsVideoControl* renderer = control.renderer.load();
  ASSERT_NE(renderer, nullptr);
  // At least three frames were announced by now, so a delivery per frame would show as more than
  // one surface.
  ASSERT_EQ(control.SurfaceCount(), 1u) << "one render target, delivered once";
  platform::d3d9::Surface* target = AsSurface(control.Surface(0));
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->RefCount(), 1u) << "the control borrows it";

  // No window was put in the record, so rendering is refused until setWindow supplies one.
  EXPECT_EQ(renderer->renderFrame(0, 0), SampleRenderer::kErrorNoWindow);
  EXPECT_EQ(renderer->setWindow(reinterpret_cast<HWND>(std::intptr_t{0x1234})), 0);
  EXPECT_EQ(renderer->renderFrame(0, 0), 0);
  const std::vector<std::uint32_t> pixels = target->CopyPixels();
  // The swatch position is a fraction of the picture's size, cut to a whole pixel; the index below
  // takes rows as 64 pixels apart.
  const auto x = static_cast<std::size_t>(64 * TestPattern::kSwatchX);
  const auto y = static_cast<std::size_t>(36 * TestPattern::kSwatchY);
  EXPECT_EQ(pixels[y * 64 + x], TestPattern::StreamColour(1));

  ClearCallbacks(record);
  VideoControlList::removeDX9ExVideoControl(1);
  // Read only after the removal has returned, so a callback that comes later raises the count and
  // fails the test.
  const int callsAtRemoval = control.frameReadyCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // ten frames' time at 500 per s
  EXPECT_EQ(control.frameReadyCalls.load(), callsAtRemoval);
  EXPECT_EQ(engine.RunningCount(), 0u);
  EXPECT_EQ(renderer->renderFrame(0, 0), SampleRenderer::kErrorStopped);
  EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().LiveCount(), 0u);
}

}  // namespace
}  // namespace renderer
