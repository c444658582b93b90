#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/wpf/PresentationSource.h"
#include "presenters/DX9ExVideoControl.h"
#include "tests/dxva/DXVAFixture.h"

namespace dxva_test {
namespace {

using platform::runtime::GC;
namespace gc_testing = platform::runtime::testing;

constexpr std::intptr_t kGarbageWindow = 0x7777;

// Table cases print as their names.
template <class Case>
requires requires(const Case& c) {
  c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::vector<ScriptableRenderer::Call> RenderCalls(const ScriptableRenderer& r) {
  return r.Calls(Op::kRenderFrame);
}

// Records the registrations made while it listens, with the record's fields at that moment.
class RecordSnapshots final : public renderer::RegistrationListener {
 public:
  struct Snapshot {
    bool added;
    std::uint32_t id;
    WindowsVideoControlDetails fields;
  };
  RecordSnapshots() { renderer::Registrations::AddListener(this); }
  ~RecordSnapshots() { renderer::Registrations::RemoveListener(this); }
  void OnAdded(const renderer::Registration& r) override {
    snapshots.push_back({true, r.id, *r.record});
  }
  void OnRemoving(const renderer::Registration& r) override {
    snapshots.push_back({false, r.id, *r.record});
  }
  std::vector<Snapshot> snapshots;
};

TEST_F(DXVATest, IdsCountFromOneWrapPastTheLastAndRegisterACompleteTypeFourRecord) {
  EXPECT_EQ(presenter->Handle(), 1);
  RecordSnapshots added;
  Ref<DXVAVideoControl> second = New<DXVAVideoControl>();
  EXPECT_EQ(second->Handle(), 2);
  // Registration is the last step: the record is complete when the library first sees it.
  ASSERT_EQ(added.snapshots.size(), 1u);
  const WindowsVideoControlDetails& fields = added.snapshots[0].fields;
  EXPECT_EQ(added.snapshots[0].id, 2u);
  EXPECT_EQ(fields.type, ORVEX::WindowsVideoControl::kDXVAControlType);
  EXPECT_NE(fields.registerRenderParamsChanged, nullptr);
  EXPECT_NE(fields.videoSurfaceUpdated, nullptr);
  EXPECT_EQ(fields.videoFrameReady, nullptr);
  EXPECT_EQ(fields.reservedA, 0u);
  EXPECT_EQ(fields.reservedB, 0u);

  Access::SetNextId(0xFFFFFFFFu);
  Ref<DXVAVideoControl> last = New<DXVAVideoControl>();
  Ref<DXVAVideoControl> wrapped = New<DXVAVideoControl>();
  EXPECT_EQ(static_cast<std::uint32_t>(last->Handle()), 0xFFFFFFFFu);
  EXPECT_EQ(wrapped->Handle(), 1);
  // The Direct3D 9Ex presenters count on their own.
  Ref<ORVEX::UI::WPF::DX9ExVideoControl> other = New<ORVEX::UI::WPF::DX9ExVideoControl>();
  EXPECT_EQ(other->Handle(), 1);
  for (DXVAVideoControl* p : {second.get(), last.get(), wrapped.get()})
    p->Dispose();
  other->Dispose();
}

// The renderer library, told of a registration on the registering thread, calls back at once, as
// it may from then on: the presenter is subscribed to the frame clock by then, and the first
// frame renders through the renderer and shows the surface handed over during registration.
class CallsBackWhenRegistered final : public renderer::RegistrationListener {
 public:
  CallsBackWhenRegistered(IWindowsVideoControl* renderer, IDirect3DSurface9* surface)
      : renderer_(renderer), surface_(surface) {
    renderer::Registrations::AddListener(this);
  }
  ~CallsBackWhenRegistered() { renderer::Registrations::RemoveListener(this); }
  void OnAdded(const renderer::Registration& r) override {
    subscribersThen = platform::wpf::CompositionTarget::Rendering.Count();
    renderer::CallRegisterRenderParamsChanged(r.record, renderer_);
    renderer::CallVideoSurfaceUpdated(r.record, surface_, 16, 8);
  }
  void OnRemoving(const renderer::Registration&) override {}
  std::size_t subscribersThen = 0;

 private:
  IWindowsVideoControl* renderer_;
  IDirect3DSurface9* surface_;
};

TEST_F(DXVATest, RegisteredLastWithEverythingInPlaceForCallbacksAtOnce) {
  IDirect3DSurface9* surface = test_surfaces::CreateSurface(16, 8);
  const std::size_t subscribers = platform::wpf::CompositionTarget::Rendering.Count();
  Ref<DXVAVideoControl> second;
  {
    CallsBackWhenRegistered calls(&renderer, surface);
    second = New<DXVAVideoControl>();
    EXPECT_EQ(calls.subscribersThen, subscribers + 1) << "subscribed before it registered";
  }
  canvas->Children().Add(second);
  Pump();  // its posted Loaded
  Frame();
  ASSERT_NE(second->Source(), nullptr);
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(static_cast<platform::wpf::D3DImage*>(second->Source())->BackBuffer(),
            Address(surface));
  // Unloading gives the surface back.
  ASSERT_TRUE(canvas->Children().Remove(second.get()));
  Pump();  // its posted Unloaded
  test_surfaces::Watched watched(surface);
  EXPECT_EQ(watched.OthersReferences(), 1u) << "the image's own, after unloading gave one back";
  second->Dispose();
}

struct SizeCase {
  const char* name;
  double scale;
  double width;  // the window's, which its Canvas fills
  double height;
  std::uint32_t deviceWidth;
  std::uint32_t deviceHeight;
  std::int64_t reportedBytes;  // height x width x 4 modulo 2^32
};

class DXVASizeTest : public DXVATest, public ::testing::WithParamInterface<SizeCase> {
 protected:
  void SetUp() override {
    const SizeCase& c = GetParam();
    Show(c.scale, c.width, c.height);
  }
};

// The frame asks for the Canvas's size in device pixels and reports that size's bytes when a
// surface is attached, whatever size came with the surface; the resolutions stay those of the
// first frame.
TEST_P(DXVASizeTest, FramesRenderAtTheCanvasSizeInDevicePixels) {
  const SizeCase& c = GetParam();
  Connect();
  IDirect3DSurface9* s = test_surfaces::CreateSurface(4, 4);
  Deliver(s, 1234, 5678);
  gc_testing::ClearMemoryPressureCalls();
  Frame();
  window->SetDeviceScale(c.scale * 2);
  Frame();
  EXPECT_DOUBLE_EQ(Image()->DpiX(), c.scale * 96.0);
  EXPECT_DOUBLE_EQ(Image()->DpiY(), c.scale * 96.0);

  const std::vector<ScriptableRenderer::Call> calls = RenderCalls(renderer);
  ASSERT_EQ(calls.size(), 2u);
  for (const ScriptableRenderer::Call& call : calls) {
    EXPECT_EQ(call.width, c.deviceWidth);
    EXPECT_EQ(call.height, c.deviceHeight);
  }
  const std::vector<gc_testing::MemoryPressureCall> reports = gc_testing::MemoryPressureCalls();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, gc_testing::MemoryPressureCall::Kind::kAdd);
  EXPECT_EQ(reports[0].bytes, c.reportedBytes);
  EXPECT_EQ(Image()->PixelWidth(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, DXVASizeTest,
    ::testing::Values(SizeCase{"Scale1", 1.0, 201, 101, 201, 101, 201 * 101 * 4},
                      SizeCase{"Scale1_5Truncated", 1.5, 201, 101, 301, 151, 301 * 151 * 4},
                      // 1000/3 x 144 rounds to 48000 in double precision, so the width is 500;
                      // kept in extended precision (x87) the product stays below and gives 499.
                      SizeCase{"Scale1_5ProductRoundedToDouble", 1.5, 1000.0 / 3, 101, 500, 151,
                               500 * 151 * 4},
                      // 40000 x 40000 x 4 bytes = 6400000000, modulo 2^32.
                      SizeCase{"BytesWrap", 1.0, 40000, 40000, 40000, 40000, 2105032704}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// A presenter presented by a root that is neither a Window nor inside a Canvas: no parent, so
// 0 x 0 frames and no bytes to report; no Window, so `window` is 0 on every frame.
TEST(DXVAWithoutWindow, RendersZeroByZeroAndWritesWindowZeroEveryFrame) {
  ScriptableRenderer renderer;
  Ref<DXVAVideoControl> presenter = New<DXVAVideoControl>();
  Ref<platform::wpf::HwndSource> source = New<platform::wpf::HwndSource>(300, 200, 1.25);
  source->SetRootVisual(presenter);
  source->UpdateLayout();
  WindowsVideoControlDetails* record =
      renderer::Registrations::Find(static_cast<std::uint32_t>(presenter->Handle()));
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(record, &renderer));
  IDirect3DSurface9* s = test_surfaces::CreateSurface(4, 4);
  ASSERT_TRUE(renderer::CallVideoSurfaceUpdated(record, s, 4, 4));
  gc_testing::ClearMemoryPressureCalls();
  for (int i = 0; i < 3; ++i) {
    ORVEX::WindowsVideoControl::StoreField(
        record->window, reinterpret_cast<ORVEX::WindowsVideoControl::HWND>(kGarbageWindow));
    platform::wpf::FrameClock::Tick();
    EXPECT_EQ(renderer::RecordWindow(record), 0);
  }
  for (const ScriptableRenderer::Call& call : renderer.Calls(Op::kRenderFrame)) {
    EXPECT_EQ(call.width, 0u);
    EXPECT_EQ(call.height, 0u);
  }
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 3u);
  auto* image = static_cast<platform::wpf::D3DImage*>(presenter->Source());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->BackBuffer(), Address(s));
  EXPECT_TRUE(gc_testing::MemoryPressureCalls().empty());
  presenter->Dispose();
}

// Where a presenter can be without a presentation source: nowhere, in a tree that no root
// presents, or in a Window that is not shown (which Window.GetWindow finds all the same).
enum class Unpresented { kLoose, kInAnUnpresentedCanvas, kInAWindowNotShown };
struct NoSourceCase {
  const char* name;
  Unpresented where;
};

class DXVANoSourceTest : public DXVATest, public ::testing::WithParamInterface<NoSourceCase> {};

// A frame that finds no presentation source ends there, with a renderer and a surface waiting:
// no image, no window written, nothing asked of the renderer and no surface touched. The first
// frame with a source makes the image, writes the window, renders and shows the surface.
TEST_P(DXVANoSourceTest, FrameMakesNoImageAndAsksNothingOfTheRenderer) {
  Ref<DXVAVideoControl> unpresented = New<DXVAVideoControl>();
  Ref<platform::wpf::Canvas> holder = New<platform::wpf::Canvas>();
  Ref<platform::wpf::Window> hidden = New<platform::wpf::Window>();
  switch (GetParam().where) {
    case Unpresented::kLoose:
      break;
    case Unpresented::kInAnUnpresentedCanvas:
      holder->Children().Add(unpresented);
      break;
    case Unpresented::kInAWindowNotShown:
      hidden->SetContent(holder);
      holder->Children().Add(unpresented);
      break;
  }
  ASSERT_EQ(platform::wpf::PresentationSource::FromVisual(unpresented.get()), nullptr);
  WindowsVideoControlDetails* unpresentedRecord =
      renderer::Registrations::Find(static_cast<std::uint32_t>(unpresented->Handle()));
  ASSERT_NE(unpresentedRecord, nullptr);
  ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(unpresentedRecord, &second));
  IDirect3DSurface9* s = test_surfaces::CreateSurface(16, 8);
  test_surfaces::Watched watched(s);
  ASSERT_TRUE(renderer::CallVideoSurfaceUpdated(unpresentedRecord, s, 16, 8));
  ORVEX::WindowsVideoControl::StoreField(
      unpresentedRecord->window,
      reinterpret_cast<ORVEX::WindowsVideoControl::HWND>(kGarbageWindow));

  for (int i = 0; i < 3; ++i)
    Frame();
  EXPECT_EQ(unpresented->Source(), nullptr);
  EXPECT_EQ(renderer::RecordWindow(unpresentedRecord), kGarbageWindow);
  EXPECT_TRUE(second.Calls().empty());
  EXPECT_EQ(watched.OthersReferences(), 1u);

  if (GetParam().where != Unpresented::kLoose) {
    ASSERT_TRUE(holder->Children().Remove(unpresented.get()));
  }
  canvas->Children().Add(unpresented);
  Pump();  // its posted Loaded
  Frame();
  ASSERT_NE(unpresented->Source(), nullptr);
  EXPECT_EQ(renderer::RecordWindow(unpresentedRecord), As32BitWindow(window->NativeHandle()));
  EXPECT_EQ(second.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(static_cast<platform::wpf::D3DImage*>(unpresented->Source())->BackBuffer(), Address(s));
  ASSERT_TRUE(canvas->Children().Remove(unpresented.get()));
  Pump();  // its posted Unloaded
  unpresented->Dispose();
  EXPECT_EQ(watched.OthersReferences(), 1u) << "the image's own, after unloading gave one back";
}

INSTANTIATE_TEST_SUITE_P(
    Places, DXVANoSourceTest,
    ::testing::Values(NoSourceCase{"Loose", Unpresented::kLoose},
                      NoSourceCase{"InAnUnpresentedCanvas", Unpresented::kInAnUnpresentedCanvas},
                      NoSourceCase{"InAWindowNotShown", Unpresented::kInAWindowNotShown}),
    [](const auto& info) { return info.param.name; });

// The platform lets a presentation source scale its two directions differently: each resolution
// comes from its own direction, and so does each side of the size the frame asks for and
// reports.
struct DeviceScaleCase {
  const char* name;
  double scaleX;
  double scaleY;
  std::uint32_t deviceWidth;  // of a 320 x 240 Canvas
  std::uint32_t deviceHeight;
};

class DXVADeviceScaleTest : public DXVATest,
                            public ::testing::WithParamInterface<DeviceScaleCase> {};

TEST_P(DXVADeviceScaleTest, EachDirectionHasItsOwnResolutionAndSize) {
  const DeviceScaleCase& c = GetParam();
  Ref<platform::wpf::HwndSource> source = New<platform::wpf::HwndSource>(320, 240, 1.0);
  source->GetCompositionTarget()->SetDeviceScale(c.scaleX, c.scaleY);
  Ref<platform::wpf::Canvas> root = New<platform::wpf::Canvas>();
  source->SetRootVisual(root);
  Ref<DXVAVideoControl> hosted = New<DXVAVideoControl>();
  root->Children().Add(hosted);
  source->UpdateLayout();
  WindowsVideoControlDetails* hostedRecord =
      renderer::Registrations::Find(static_cast<std::uint32_t>(hosted->Handle()));
  ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(hostedRecord, &second));
  IDirect3DSurface9* s = test_surfaces::CreateSurface(4, 4);
  ASSERT_TRUE(renderer::CallVideoSurfaceUpdated(hostedRecord, s, 4, 4));
  gc_testing::ClearMemoryPressureCalls();
  platform::wpf::FrameClock::Tick();

  auto* image = static_cast<platform::wpf::D3DImage*>(hosted->Source());
  ASSERT_NE(image, nullptr);
  EXPECT_DOUBLE_EQ(image->DpiX(), c.scaleX * 96);
  EXPECT_DOUBLE_EQ(image->DpiY(), c.scaleY * 96);
  const std::vector<ScriptableRenderer::Call> calls = RenderCalls(second);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].width, c.deviceWidth);
  EXPECT_EQ(calls[0].height, c.deviceHeight);
  const std::vector<gc_testing::MemoryPressureCall> reports = gc_testing::MemoryPressureCalls();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].bytes, static_cast<std::int64_t>(c.deviceWidth) * c.deviceHeight * 4);
  ASSERT_TRUE(root->Children().Remove(hosted.get()));
  hosted->Dispose();
}

INSTANTIATE_TEST_SUITE_P(Scales, DXVADeviceScaleTest,
                         ::testing::Values(DeviceScaleCase{"WiderThanTall", 1.5, 1.25, 480, 300},
                                           DeviceScaleCase{"TallerThanWide", 1.0, 1.75, 320, 420}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DXVATest, WritesTheWindowHandleOnEveryFrame) {
  // No presentation source yet: the frame does nothing at all.
  Ref<DXVAVideoControl> hidden = New<DXVAVideoControl>();
  WindowsVideoControlDetails* hiddenRecord =
      renderer::Registrations::Find(static_cast<std::uint32_t>(hidden->Handle()));
  ASSERT_NE(hiddenRecord, nullptr);
  ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(hiddenRecord, &second));
  ORVEX::WindowsVideoControl::StoreField(
      hiddenRecord->window, reinterpret_cast<ORVEX::WindowsVideoControl::HWND>(kGarbageWindow));
  platform::wpf::FrameClock::Tick();
  EXPECT_EQ(hidden->Source(), nullptr);
  EXPECT_EQ(renderer::RecordWindow(hiddenRecord), kGarbageWindow);
  EXPECT_EQ(second.CallCount(Op::kRenderFrame), 0u);
  hidden->Dispose();

  for (int i = 0; i < 3; ++i) {
    ORVEX::WindowsVideoControl::StoreField(
        record->window, reinterpret_cast<ORVEX::WindowsVideoControl::HWND>(kGarbageWindow));
    Frame();
    EXPECT_EQ(RecordWindow(), As32BitWindow(window->NativeHandle()));
  }
  EXPECT_NE(window->NativeHandle(), 0);
}

TEST_F(DXVATest, SameSurfaceAgainIsNeitherAttachedNorReleasedButStillMarkedDirty) {
  Connect();
  IDirect3DSurface9* s = Attached();
  EXPECT_EQ(ReferenceCount(s), 2u);  // the presenter's and the image's
  const auto before = Image()->GetStats();
  Deliver(s);
  Frame();
  Frame();
  const auto after = Image()->GetStats();
  EXPECT_EQ(after.backBufferChanges, before.backBufferChanges);
  EXPECT_EQ(after.dirtyRects, before.dirtyRects + 2);
  EXPECT_EQ(ReferenceCount(s), 2u);
}

TEST_F(DXVATest, OfTwoSurfacesBetweenFramesOnlyTheLaterIsAttached) {
  Connect();
  IDirect3DSurface9* first = test_surfaces::CreateSurface(8, 8);
  IDirect3DSurface9* second = test_surfaces::CreateSurface(16, 16);
  Deliver(first);
  Deliver(second);
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(second));
  EXPECT_EQ(Image()->GetStats().backBufferChanges, 1u);
  // Neither attached nor released: only its creation reference.
  EXPECT_EQ(ReferenceCount(first), 1u);
  first->Release();
}

TEST_F(DXVATest, NullSurfaceDetachesReleasesReportsAndEndsTheDirtyRectangles) {
  Connect();
  IDirect3DSurface9* s = Attached();
  test_surfaces::Watched watch(s);
  gc_testing::ClearMemoryPressureCalls();
  Deliver(nullptr);
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), 0);
  EXPECT_EQ(watch.OthersReferences(), 0u);  // the image's and the presenter's released
  EXPECT_EQ(gc_testing::MemoryPressureCalls().size(), 1u);
  const auto dirty = Image()->GetStats().dirtyRects;
  Frame();
  EXPECT_EQ(Image()->GetStats().dirtyRects, dirty);
}

TEST_F(DXVATest, RenderErrorIsLoggedAndTheFrameGoesOn) {
  Connect();
  renderer.SetResults(Op::kRenderFrame, {-7});
  IDirect3DSurface9* s = test_surfaces::CreateSurface(16, 8);
  Deliver(s);
  Frame();
  EXPECT_EQ(renderer.LogLines(2),
            (std::vector<std::string>{"DXVAVideoControl::onRendering control 1 error rendering "
                                      "frame -7"}));
  EXPECT_EQ(Image()->BackBuffer(), Address(s));
  EXPECT_EQ(Image()->GetStats().dirtyRects, 1u);
}

// An exception from inside the frame is not caught, but the frame leaves no lock behind: the
// renderer lock is free for other threads and the next frame runs whole.
TEST_F(DXVATest, ExceptionFromRenderFrameLeavesNoLockHeld) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  renderer.OnRenderFrame(
      [](std::uint32_t, std::uint32_t) { throw std::runtime_error("renderer failed"); });
  const auto before = Image()->GetStats();
  EXPECT_THROW(platform::wpf::FrameClock::Tick(), std::runtime_error);
  bool rendererLockFree = false;
  std::thread([&] {
    platform::runtime::Monitor& lock = Access::RendererLock(*presenter);
    if (lock.TryEnter(std::chrono::milliseconds(0))) {
      rendererLockFree = true;
      lock.Exit();
    }
  }).join();
  EXPECT_TRUE(rendererLockFree);
  EXPECT_EQ(Image()->GetStats().tryLocks, before.tryLocks);
  EXPECT_EQ(Image()->LockCount(), 0);

  renderer.OnRenderFrame(nullptr);
  Frame();
  EXPECT_EQ(Image()->GetStats().dirtyRects, before.dirtyRects + 1);
  EXPECT_EQ(Image()->BackBuffer(), Address(shown));
}

// A frame that finds one of its three locks unavailable for 100 ms: what it still does.
enum class Unavailable { kRendererLock, kImageLock, kSurfaceLock };
struct BlockedFrameCase {
  const char* name;
  Unavailable what;
  std::size_t renderFrames;
  std::uint64_t tryLocks;  // each matched by one Unlock
  std::vector<std::string> frameErrorLines;
};

class DXVABlockedFrameTest : public DXVATest,
                             public ::testing::WithParamInterface<BlockedFrameCase> {};

TEST_P(DXVABlockedFrameTest, FrameChangesNoSurfaceAndMarksNothingDirty) {
  const BlockedFrameCase& c = GetParam();
  Connect();
  IDirect3DSurface9* shown = Attached();
  test_surfaces::Watched watchShown(shown);
  IDirect3DSurface9* pending = test_surfaces::CreateSurface(16, 8);
  Deliver(pending);
  renderer.ClearCalls();
  ORVEX::WindowsVideoControl::StoreField(
      record->window, reinterpret_cast<ORVEX::WindowsVideoControl::HWND>(kGarbageWindow));
  const auto before = Image()->GetStats();
  {
    std::optional<LockHolder> holder;
    if (c.what == Unavailable::kRendererLock)
      holder.emplace(Access::RendererLock(*presenter));
    if (c.what == Unavailable::kSurfaceLock)
      holder.emplace(Access::SurfaceLock(*presenter));
    if (c.what == Unavailable::kImageLock)
      Image()->HoldForCopy();
    platform::wpf::FrameClock::Tick();
    if (c.what == Unavailable::kImageLock)
      Image()->ReleaseCopy();
  }
  const auto after = Image()->GetStats();
  EXPECT_EQ(RecordWindow(), As32BitWindow(window->NativeHandle()));
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), c.renderFrames);
  EXPECT_EQ(after.tryLocks - before.tryLocks, c.tryLocks);
  EXPECT_EQ(after.unlocks - before.unlocks, c.tryLocks);
  EXPECT_EQ(Image()->LockCount(), 0);
  EXPECT_EQ(renderer.LogLines(2), c.frameErrorLines);
  EXPECT_EQ(after.dirtyRects, before.dirtyRects);
  EXPECT_EQ(Image()->BackBuffer(), Address(shown));
  EXPECT_EQ(NewSurface(), Address(pending));

  // Nothing was lost: the next frame attaches the pending surface.
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), Address(pending));
  EXPECT_EQ(watchShown.OthersReferences(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, DXVABlockedFrameTest,
    ::testing::Values(BlockedFrameCase{"RendererLock", Unavailable::kRendererLock, 0, 0, {}},
                      BlockedFrameCase{"ImageLock",
                                       Unavailable::kImageLock,
                                       1,
                                       1,
                                       {"DXVAVideoControl::onRendering TryLock failed control 1"}},
                      BlockedFrameCase{"SurfaceLock", Unavailable::kSurfaceLock, 1, 1, {}}),
    [](const ::testing::TestParamInfo<BlockedFrameCase>& info) { return info.param.name; });

// Unloading gives back each surface it owns once: the pending one if it differs from the
// attached one, then the attached one; the image keeps its own reference to its back buffer.
struct UnloadCase {
  const char* name;
  bool pendingIsAnother;  // else the attached surface is delivered again
};
class DXVAUnloadTest : public DXVATest, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(DXVAUnloadTest, DetachesTheRendererAndReleasesEachSurfaceOnce) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  IDirect3DSurface9* pending =
      GetParam().pendingIsAnother ? test_surfaces::CreateSurface(16, 8) : shown;
  std::optional<test_surfaces::Watched> watchPending;
  if (pending != shown)
    watchPending.emplace(pending);
  Deliver(pending);
  renderer.ClearCalls();
  Unload();
  EXPECT_EQ(renderer.LogLines(2048),
            (std::vector<std::string>{"DXVAVideoControl::onUnloaded control 1"}));
  const std::vector<ScriptableRenderer::Call> setWindow = renderer.Calls(Op::kSetWindow);
  ASSERT_EQ(setWindow.size(), 1u);
  EXPECT_EQ(setWindow[0].window, 0);
  EXPECT_EQ(ReferenceCount(shown), 1u);  // the image's own
  EXPECT_EQ(Image()->BackBuffer(), Address(shown));
  if (watchPending) {
    EXPECT_EQ(watchPending->OthersReferences(), 0u);
  }
  EXPECT_EQ(NewSurface(), 0);
  EXPECT_EQ(CurrentSurface(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pending, DXVAUnloadTest,
                         ::testing::Values(UnloadCase{"SameAsAttached", false},
                                           UnloadCase{"AnotherSurface", true}),
                         [](const ::testing::TestParamInfo<UnloadCase>& info) {
                           return info.param.name;
                         });

TEST_F(DXVATest, UnloadingBeforeTheFirstFrameReleasesThePendingSurface) {
  Announce(&renderer);
  IDirect3DSurface9* s = test_surfaces::CreateSurface(16, 8);
  test_surfaces::Watched watch(s);
  Deliver(s);
  Unload();
  EXPECT_EQ(presenter->Source(), nullptr);
  EXPECT_EQ(watch.OthersReferences(), 0u);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 1u);
}

TEST_F(DXVATest, NoFrameRunsAndNothingIsUnloadedAgainAfterUnloadingAlsoWhenLoadedAgain) {
  Connect();
  Unload();
  renderer.ClearCalls();
  const auto before = Image()->GetStats();
  Frame();
  canvas->Children().Add(presenter);
  Pump();
  ASSERT_TRUE(presenter->IsLoaded());
  Frame();
  Frame();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 0u);
  EXPECT_EQ(Image()->GetStats().tryLocks, before.tryLocks);

  // Unloaded again: the presenter unloads once, so nothing is detached or logged a second time.
  Unload();
  Pump();
  EXPECT_TRUE(renderer.Calls().empty());
}

// Unloading's two parts each need a lock: the renderer's detach (_rendererLock) and the shown
// surface's release (_surfaceLock). A part whose wait runs out is tried again from the
// dispatcher until it has its lock, one retry queued at a time however many callbacks arrive
// meanwhile; the pending surface goes back at once either way.
struct UnloadRetryCase {
  const char* name;
  bool rendererLockHeld;
  bool surfaceLockHeld;
};
class DXVAUnloadRetryTest : public DXVATest,
                            public ::testing::WithParamInterface<UnloadRetryCase> {};

TEST_P(DXVAUnloadRetryTest, PartWhoseLockIsHeldIsRetriedOnceAtATimeUntilItIsFree) {
  const UnloadRetryCase& c = GetParam();
  Connect();
  IDirect3DSurface9* shown = Attached();
  IDirect3DSurface9* pending = test_surfaces::CreateSurface(16, 8);
  const test_surfaces::Watched watchPending(pending);
  Deliver(pending);
  renderer.ClearCalls();
  {
    std::optional<LockHolder> rendererHeld;
    std::optional<LockHolder> surfaceHeld;
    if (c.rendererLockHeld)
      rendererHeld.emplace(Access::RendererLock(*presenter));
    if (c.surfaceLockHeld)
      surfaceHeld.emplace(Access::SurfaceLock(*presenter));
    Unload();
    EXPECT_EQ(watchPending.OthersReferences(), 0u);
    EXPECT_EQ(renderer.CallCount(Op::kSetWindow), c.rendererLockHeld ? 0u : 1u);
    EXPECT_EQ(ReferenceCount(shown), c.surfaceLockHeld ? 2u : 1u);
    // Callbacks meanwhile queue nothing more.
    for (int i = 0; i < 8; ++i) {
      Announce(&renderer);
      IDirect3DSurface9* late = test_surfaces::CreateSurface(16, 8);
      const test_surfaces::Watched watchLate(late);
      Deliver(late);
      EXPECT_EQ(watchLate.OthersReferences(), 0u);
    }
    // Still held: each retry queues the next one, never two.
    for (int round = 0; round < 3; ++round)
      EXPECT_EQ(Pump(), 1u) << "round " << round;
    EXPECT_EQ(renderer.CallCount(Op::kSetWindow), c.rendererLockHeld ? 0u : 1u);
    EXPECT_EQ(ReferenceCount(shown), c.surfaceLockHeld ? 2u : 1u);
  }
  EXPECT_EQ(Pump(), 1u);
  EXPECT_EQ(renderer.LogLines(2048),
            (std::vector<std::string>{"DXVAVideoControl::onUnloaded control 1"}));
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 1u);
  EXPECT_EQ(ReferenceCount(shown), 1u) << "the image's own";
  EXPECT_EQ(Pump(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Held, DXVAUnloadRetryTest,
                         ::testing::Values(UnloadRetryCase{"RendererLock", true, false},
                                           UnloadRetryCase{"SurfaceLock", false, true},
                                           UnloadRetryCase{"BothLocks", true, true}),
                         [](const ::testing::TestParamInfo<UnloadRetryCase>& info) {
                           return info.param.name;
                         });

// A registration callback whose 16 ms wait runs out leaves its value for the lock's next holder,
// and a surface delivered while the surface lock is held is pending at once: nothing is lost, the
// newest wins, and a surface replaced before a frame attached it is not released.
TEST_F(DXVATest, CallbacksWhileTheLocksAreHeldLoseNothing) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  test_surfaces::Watched watchShown(shown);
  ScriptableRenderer& older = second;
  ScriptableRenderer& newer = third;
  IDirect3DSurface9* replaced = test_surfaces::CreateSurface(16, 8);
  IDirect3DSurface9* newest = test_surfaces::CreateSurface(16, 8);
  {
    LockHolder rendererHeld(Access::RendererLock(*presenter));
    LockHolder surfaceHeld(Access::SurfaceLock(*presenter));
    Announce(&older);
    Announce(&newer);
    Deliver(replaced);
    Deliver(newest);
    EXPECT_EQ(Access::Renderer(*presenter), &renderer);
    EXPECT_EQ(NewSurface(), Address(newest));
  }
  Frame();
  EXPECT_EQ(older.CallCount(Op::kRenderFrame), 0u);
  EXPECT_EQ(newer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(Image()->BackBuffer(), Address(newest));
  EXPECT_EQ(ReferenceCount(replaced), 1u);
  EXPECT_EQ(watchShown.OthersReferences(), 0u);
  EXPECT_TRUE(Access::HandOversEmpty(*presenter));
  replaced->Release();
  renderer.ClearCalls();

  // A callback that has its lock takes the place of an older hand-over.
  {
    LockHolder rendererHeld(Access::RendererLock(*presenter));
    Announce(&older);
  }
  Announce(&renderer);
  Frame();
  EXPECT_EQ(older.CallCount(Op::kRenderFrame), 0u);
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
}

// After unloading, a delivered surface is never attached; its reference is given back at once,
// also while the surface lock is held elsewhere.
TEST_F(DXVATest, SurfaceDeliveredAfterUnloadingIsGivenBackOnce) {
  Connect();
  IDirect3DSurface9* shown = Attached();
  Unload();
  IDirect3DSurface9* late = test_surfaces::CreateSurface(16, 8);
  test_surfaces::Watched watchLate(late);
  Deliver(late);
  EXPECT_EQ(watchLate.OthersReferences(), 0u);
  // The surface the image still shows, delivered again: the presenter's reference to it went at
  // unloading, so it releases nothing, whatever the renderer holds (here one of its own).
  shown->AddRef();
  Deliver(shown);
  EXPECT_EQ(ReferenceCount(shown), 2u);
  shown->Release();

  IDirect3DSurface9* blocked = test_surfaces::CreateSurface(16, 8);
  test_surfaces::Watched watchBlocked(blocked);
  {
    LockHolder holder(Access::SurfaceLock(*presenter));
    Deliver(blocked);
    EXPECT_EQ(watchBlocked.OthersReferences(), 0u);
  }
  EXPECT_EQ(Pump(), 0u);
  EXPECT_EQ(NewSurface(), 0);
  EXPECT_EQ(CurrentSurface(), 0);
}

// Both locks are re-entrant: the renderer's calls made on the UI thread from inside renderFrame
// get in at once, and the frame's error line goes through the renderer that rendered.
TEST_F(DXVATest, CallbacksFromInsideRenderFrameGetInAtOnce) {
  Connect();
  ScriptableRenderer& next = second;
  IDirect3DSurface9* s = test_surfaces::CreateSurface(16, 8);
  renderer.SetResults(Op::kRenderFrame, {5});
  bool rendererStored = false;
  bool surfaceStored = false;
  renderer.OnRenderFrame([&](std::uint32_t, std::uint32_t) {
    renderer::CallRegisterRenderParamsChanged(record, &next);
    rendererStored = Access::Renderer(*presenter) == &next;
    renderer::CallVideoSurfaceUpdated(record, s, 16, 8);
    surfaceStored = NewSurface() == Address(s);
  });
  Frame();
  EXPECT_TRUE(rendererStored);
  EXPECT_TRUE(surfaceStored);
  EXPECT_EQ(renderer.LogLines(2).size(), 1u);
  EXPECT_TRUE(next.LogLines().empty());
  EXPECT_EQ(Image()->BackBuffer(), Address(s));
  renderer.OnRenderFrame(nullptr);
  Frame();
  EXPECT_EQ(next.CallCount(Op::kRenderFrame), 1u);
}

// The clean-up: record cleared in its order's end state, renderer detached if there is one,
// registration removed; once only, and by finalisation when the presenter is unreachable.
struct CleanUpCase {
  const char* name;
  bool withRenderer;
  bool byFinalisation;
};
class DXVACleanUpTest : public DXVATest, public ::testing::WithParamInterface<CleanUpCase> {};

TEST_P(DXVACleanUpTest, ClearsTheRecordDetachesAndDeregistersOnce) {
  const CleanUpCase& c = GetParam();
  if (c.withRenderer)
    Connect();
  else
    Frame();
  IDirect3DSurface9* shown = c.withRenderer ? Attached() : nullptr;
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  Unload();
  renderer.ClearCalls();
  RecordSnapshots removals;
  if (c.byFinalisation) {
    presenter = nullptr;  // the tree and the frame clock have let go already
    GC::Collect();
    GC::WaitForPendingFinalizers();
  } else {
    presenter->Dispose();
    presenter->Dispose();
  }
  ASSERT_EQ(removals.snapshots.size(), 1u);
  const RecordSnapshots::Snapshot& removed = removals.snapshots[0];
  EXPECT_FALSE(removed.added);
  EXPECT_EQ(removed.id, id);
  EXPECT_EQ(removed.fields.window, nullptr);
  EXPECT_EQ(removed.fields.registerRenderParamsChanged, nullptr);
  EXPECT_EQ(removed.fields.videoSurfaceUpdated, nullptr);
  EXPECT_EQ(renderer::Registrations::Find(id), nullptr);
  const std::vector<ScriptableRenderer::Call> setWindow = renderer.Calls(Op::kSetWindow);
  ASSERT_EQ(setWindow.size(), c.withRenderer ? 1u : 0u);
  if (c.withRenderer) {
    EXPECT_EQ(setWindow[0].window, 0);
  }
  if (c.byFinalisation) {
    const std::vector<renderer::RegistrationCall> calls = renderer::Registrations::Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, renderer::RegistrationCall::Kind::kRemove);
    EXPECT_NE(calls.back().thread, std::this_thread::get_id());
  }
  // The clean-up releases no surface.
  if (shown != nullptr) {
    EXPECT_EQ(ReferenceCount(shown), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, DXVACleanUpTest,
                         ::testing::Values(CleanUpCase{"DisposeWithRenderer", true, false},
                                           CleanUpCase{"DisposeWithoutRenderer", false, false},
                                           CleanUpCase{"FinalisedWithRenderer", true, true},
                                           CleanUpCase{"FinalisedWithoutRenderer", false, true}),
                         [](const ::testing::TestParamInfo<CleanUpCase>& info) {
                           return info.param.name;
                         });

// A renderer handed over after unloading while its lock was unavailable is the one the
// clean-up detaches.
TEST_F(DXVATest, CleanUpDetachesARendererStillInItsHandOver) {
  Connect();
  Unload();
  ScriptableRenderer late;
  {
    LockHolder holder(Access::RendererLock(*presenter));
    Announce(&late);
  }
  presenter->Dispose();
  EXPECT_EQ(late.CallCount(Op::kSetWindow), 1u);
}

// Disposing a presenter that still receives frames: the record is gone, so frames do nothing.
TEST_F(DXVATest, FramesAfterDisposeDoNothing) {
  Connect();
  presenter->Dispose();
  renderer.ClearCalls();
  Frame();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 0u);
}

}  // namespace
}  // namespace dxva_test

namespace dxva_test {
namespace {

// Out of its canvas, its Unloaded still queued: the frame in between runs as for a presenter
// without a parent in no window: window 0 in the record, a 0 x 0 render, the news attached.
TEST_F(DXVATest, FrameBetweenLeavingAndUnloadedRendersNothingSizedInNoWindow) {
  Connect();
  IDirect3DSurface9* first = Attached();
  test_surfaces::Watched firstWatch(first);
  EXPECT_EQ(RecordWindow(), As32BitWindow(window->NativeHandle()));
  IDirect3DSurface9* second = test_surfaces::CreateSurface(16, 8);
  test_surfaces::Watched secondWatch(second);
  Deliver(second);
  renderer.ClearCalls();
  ASSERT_TRUE(canvas->Children().Remove(presenter.get()));
  Frame();
  const auto renders = renderer.Calls(Op::kRenderFrame);
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renders[0].width, 0u);
  EXPECT_EQ(renders[0].height, 0u);
  EXPECT_EQ(RecordWindow(), 0);
  EXPECT_EQ(Image()->BackBuffer(), Address(second));
  EXPECT_EQ(firstWatch.OthersReferences(), 0u);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 0u);

  EXPECT_EQ(Pump(), 1u);  // Unloaded: detached, the attached surface given back
  ASSERT_EQ(renderer.CallCount(Op::kSetWindow), 1u);
  EXPECT_EQ(secondWatch.OthersReferences(), 1u) << "the image's own";
  renderer.ClearCalls();
  Frame();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 0u);
}

}  // namespace
}  // namespace dxva_test
