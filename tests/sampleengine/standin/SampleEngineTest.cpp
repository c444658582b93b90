/*
 * Runs the engine against a fake control, from registration through rendering to removal,
 * including the loss of its device in between. A RegistrationRecord carries the callbacks and the
 * window to the engine, whose threads then call back into one global control. The tests poll that
 * control and call renderFrame themselves. The order is fixed: fill the record, register, wait for
 * the renderer, render, clear the record, deregister. At the end the object ledger must hold
 * nothing, which shows that each reference was given back.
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

#include "bridge/RegistrationRecord.h"
#include "platform/d3d9/standin/Direct3DDevice9Ex.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"
#include "renderer/TestPattern.h"

namespace renderer {
namespace {

using ORVEX::WindowsVideoControl::kDX9ExControlType;
using ORVEX::WindowsVideoControl::kDXVAControlType;
using ORVEX::WindowsVideoControl::RegistrationRecord;

// The control's side, reached through plain callbacks as a presenter's native entry points are.
struct FakeControl {
  // Written by a callback and polled by the test thread, hence atomic; null means that no renderer
  // has been handed over yet.
  std::atomic<IWindowsVideoControl*> renderer{nullptr};
  std::atomic<int> frameReadyCalls{0};
  std::mutex mutex;
  std::vector<void*> surfaces;  // as delivered, guarded by mutex

  // Locks for this one read only. Deliveries may follow at once, but they append, so indexes below
  // the returned count keep their meaning.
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
// Stores the pointer without adding a reference, so any reference the control owns was passed to
// it by the engine.
void ORVEX_STDCALL OnSurface(void* surface, std::int32_t, std::int32_t) {
  std::lock_guard lock(control.mutex);
  control.surfaces.push_back(surface);
}
void ORVEX_STDCALL OnFrameReady() {
  control.frameReadyCalls.fetch_add(1);
}

// A control's record, filled as a presenter fills it: the frame-ready callback only for DX9Ex.
void Fill(RegistrationRecord& record, std::int32_t type) {
  record.Fill(type, &OnRegister, &OnSurface, type == kDX9ExControlType ? &OnFrameReady : nullptr);
}

// The engine's threads are real: wait for them, within a bound.
bool WaitFor(const std::function<bool()>& condition) {
  // Ten seconds is only the limit for a failure; a condition that comes true is noticed at the
  // next poll, about a millisecond later.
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
  // One frame every 2 ms, so the many waits for a new frame stay short.
  options.framesPerSecond = {500};
  return options;
}

class SampleEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears process-wide state that an earlier test, or an earlier pass of the device test, has
    // left behind.
    Registrations::Clear();
    control.renderer.store(nullptr);
    control.frameReadyCalls.store(0);
    std::lock_guard lock(control.mutex);
    control.surfaces.clear();
  }

  // Waits until the stream has produced a frame newer than the last one this test rendered.
  bool WaitForNewFrame(SampleEngine& engine) {
    const bool fresh = WaitFor([&] { return engine.Stats().at(0).framesProduced > lastFrame_; });
    // Takes the latest count, not the one that ended the wait, so frames that arrived meanwhile do
    // not count as new next time.
    lastFrame_ = engine.Stats().at(0).framesProduced;
    return fresh;
  }

  // Must go back to 0 whenever a test starts another engine, as that engine's count starts afresh.
  std::uint64_t lastFrame_ = 0;
};

TEST_F(SampleEngineTest, DXVAHDReusesAPoolSurfaceOnlyOnceTheControlGaveItBack) {
  SampleEngine engine(FastStreams());
  engine.Start();
  RegistrationRecord record;
  Fill(record, kDXVAControlType);
  // Stored before Register, so the renderer has a window by the first renderFrame.
  record.StoreWindow(reinterpret_cast<HWND>(std::intptr_t{0x1234}));
  record.Register(1);
  ASSERT_TRUE(WaitFor([] { return control.renderer.load() != nullptr; }));
  IWindowsVideoControl* renderer = control.renderer.load();

  // The control keeps every surface: the pool runs dry at its capacity.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(WaitForNewFrame(engine));
    // Success is expected even once the pool is empty; the shortage shows only in the statistics,
    // checked below.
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
  // A surface handed over twice while the control held it would make the set smaller than the
  // list.
  EXPECT_EQ(distinct.size(), SampleRenderer::kPoolCapacity);
  EXPECT_GT(engine.Stats().at(0).framesWithoutFreeSurface, 0u);

  // Given back, a surface is the next one drawn into and handed over.
  void* returned = control.Surface(1);
  // The count falls from 2 to the pool's own 1, so exactly one surface is free for the next frame.
  AsSurface(returned)->Release();
  ASSERT_TRUE(WaitForNewFrame(engine));
  EXPECT_EQ(renderer->renderFrame(64, 36), 0);
  ASSERT_EQ(control.SurfaceCount(), SampleRenderer::kPoolCapacity + 1);
  EXPECT_EQ(control.Surface(SampleRenderer::kPoolCapacity), returned);

  record.ClearCallbacksAndWindow();
  record.Deregister(1);
  EXPECT_EQ(engine.RunningCount(), 0u);
  // The renderer must still be callable after Deregister and report that it has stopped.
  EXPECT_EQ(renderer->renderFrame(64, 36), SampleRenderer::kErrorStopped);
  // The control gives back what it still holds: the returned surface only once, as handed over
  // a second time.
  for (std::size_t i = 0; i < control.SurfaceCount(); ++i) {
    // Index 1 and the last index name the same surface. The reference for index 1 is already
    // released, so a second Release here would be one too many.
    if (i != 1)
      AsSurface(control.Surface(i))->Release();
  }
  // The engine is still in scope, so the pool must have let go of its surfaces at deregistration.
  EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().LiveCount(), 0u);
  EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().ViolationCount(), 0u);
}

TEST_F(SampleEngineTest, DX9ExRendersIntoItsTargetAndFallsSilentOnceRemoved) {
  SampleEngine engine(FastStreams());
  engine.Start();
  RegistrationRecord record;
  Fill(record, kDX9ExControlType);
  record.Register(1);
  // Three calls without any renderFrame show that the engine announces frames by itself; the
  // control needs no window for that.
  ASSERT_TRUE(WaitFor([] { return control.frameReadyCalls.load() >= 3; }));
  IWindowsVideoControl* renderer = control.renderer.load();
  ASSERT_NE(renderer, nullptr);
  ASSERT_EQ(control.SurfaceCount(), 1u) << "one render target, delivered once";
  platform::d3d9::Surface* target = AsSurface(control.Surface(0));
  ASSERT_NE(target, nullptr);
  // The single reference is the engine's, so unlike in the DXVA-HD test the control never calls
  // Release.
  EXPECT_EQ(target->RefCount(), 1u) << "the control borrows it";

  EXPECT_EQ(renderer->renderFrame(0, 0), SampleRenderer::kErrorNoWindow);
  EXPECT_EQ(renderer->setWindow(reinterpret_cast<HWND>(std::intptr_t{0x1234})), 0);
  EXPECT_EQ(renderer->renderFrame(0, 0), 0);
  const std::vector<std::uint32_t> pixels = target->CopyPixels();
  // Scales the swatch's fractional position to the 64 x 36 target and drops the remainder.
  const auto x = static_cast<std::size_t>(64 * TestPattern::kSwatchX);
  const auto y = static_cast<std::size_t>(36 * TestPattern::kSwatchY);
  EXPECT_EQ(pixels[y * 64 + x], TestPattern::StreamColour(1));

  record.ClearCallbacksAndWindow();
  record.Deregister(1);
  // Taken after Deregister has returned, so the comparison catches callbacks made after that
  // point, not those before it.
  const int callsAtRemoval = control.frameReadyCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // ten frames' time at 500 per s
  EXPECT_EQ(control.frameReadyCalls.load(), callsAtRemoval);
  EXPECT_EQ(engine.RunningCount(), 0u);
  EXPECT_EQ(renderer->renderFrame(0, 0), SampleRenderer::kErrorStopped);
  // The control released nothing, so the target must have been freed by the engine; target is not
  // to be used from here on.
  EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().LiveCount(), 0u);
}

// A removed device costs one renderFrame its error; the next makes a new device and delivers a
// new surface with the newest frame in it. A Direct3D 9Ex control's old target is released only
// once its replacement has been delivered; a DXVA-HD control gives its surfaces back itself.
TEST_F(SampleEngineTest, AfterItsDeviceIsRemovedTheEngineDeliversASurfaceOfANewDevice) {
  for (const std::int32_t type : {kDX9ExControlType, kDXVAControlType}) {
    SCOPED_TRACE(type);
    // The framework calls SetUp once per test, but this loop needs a clean control for each type.
    // Otherwise the second pass would find the first pass's renderer and surfaces.
    SetUp();
    lastFrame_ = 0;
    {
      // The engine and the record live in an inner block so that both are destroyed before the
      // ledger is checked.
      SampleEngine engine(FastStreams());
      engine.Start();
      RegistrationRecord record;
      Fill(record, type);
      record.StoreWindow(reinterpret_cast<HWND>(std::intptr_t{0x1234}));
      record.Register(1);
      ASSERT_TRUE(WaitFor([] { return control.renderer.load() != nullptr; }));
      IWindowsVideoControl* renderer = control.renderer.load();
      if (type == kDX9ExControlType) {
        // A DX9Ex target arrives without a renderFrame, possibly after the renderer itself, so it
        // is waited for. A DXVA-HD surface comes only with the first renderFrame, hence one
        // surface for both types below.
        ASSERT_TRUE(WaitFor([] { return control.SurfaceCount() == 1; }));
      }
      ASSERT_TRUE(WaitForNewFrame(engine));
      ASSERT_EQ(renderer->renderFrame(64, 36), 0);
      ASSERT_EQ(control.SurfaceCount(), 1u);
      void* lost = control.Surface(0);

      platform::d3d9::Direct3DDevice9Ex::RemoveAll();
      ASSERT_TRUE(WaitForNewFrame(engine));
      EXPECT_EQ(renderer->renderFrame(64, 36), SampleRenderer::kErrorDeviceRemoved);
      // The failing call must not deliver anything.
      EXPECT_EQ(control.SurfaceCount(), 1u);
      // Called without waiting for another frame, so recovery must not depend on one arriving.
      EXPECT_EQ(renderer->renderFrame(64, 36), 0);
      ASSERT_EQ(control.SurfaceCount(), 2u);
      platform::d3d9::Surface* recovered = AsSurface(control.Surface(1));
      ASSERT_NE(recovered, nullptr);
      // The old surface is still referenced when the new one is made, by the engine or by the
      // control, so the two addresses cannot coincide.
      EXPECT_NE(control.Surface(1), lost);
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(recovered->LockRect(&locked, nullptr, 0), S_OK) << "a surface of a working device";
      recovered->UnlockRect();
      const std::vector<std::uint32_t> pixels = recovered->CopyPixels();
      const auto x = static_cast<std::size_t>(recovered->Width() * TestPattern::kSwatchX);
      const auto y = static_cast<std::size_t>(recovered->Height() * TestPattern::kSwatchY);
      EXPECT_EQ(pixels[y * recovered->Width() + x], TestPattern::StreamColour(1))
          << "the newest frame is drawn into it";
      EXPECT_EQ(engine.Stats().at(0).devicesLost, 1u);
      if (type == kDX9ExControlType) {
        // FromPointer serves as a test of life here: null means that the address no longer belongs
        // to a live surface.
        EXPECT_EQ(AsSurface(lost), nullptr) << "released once its replacement was delivered";
      } else {
        // This control owns a reference to each delivered surface, so it releases both, the one of
        // the lost device included.
        AsSurface(lost)->Release();
        recovered->Release();
      }
      record.ClearCallbacksAndWindow();
      record.Deregister(1);
    }
    EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().LiveCount(), 0u);
    EXPECT_EQ(platform::d3d9::ObjectLedger::Instance().ViolationCount(), 0u);
  }
}

}  // namespace
}  // namespace renderer
