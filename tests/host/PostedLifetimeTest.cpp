// The host and its presenters under lifetime events that the dispatcher raises a turn after the
// tree changed: a frame between leaving and Unloaded, and leaving and coming back within a turn.

#include <cstdint>
#include <string>

#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Viewbox.h"
#include "renderer/RecordCalls.h"
#include "renderer/ScriptableRenderer.h"
#include "tests/host/HostFixture.h"
#include "tests/support/TestSurfaces.h"

namespace host_test {
namespace {

using renderer::ScriptableRenderer;
using test_surfaces::Address;
using Op = ScriptableRenderer::Op;

platform::wpf::D3DImage* ImageOf(const DX9VideoControl& host) {
  if (auto* p = DX9VideoControlTestAccess::DX9ExPresenter(host)) {
    auto* image =
        static_cast<platform::wpf::Image*>(static_cast<platform::wpf::Viewbox*>(p)->Child());
    return static_cast<platform::wpf::D3DImage*>(image->Source());
  }
  if (auto* p = DX9VideoControlTestAccess::DXVAPresenter(host))
    return static_cast<platform::wpf::D3DImage*>(p->Source());
  return nullptr;
}

platform::runtime::Object* PresenterOf(const DX9VideoControl& host) {
  if (auto* p = DX9VideoControlTestAccess::DX9ExPresenter(host))
    return p;
  return DX9VideoControlTestAccess::DXVAPresenter(host);
}

std::intptr_t As32BitWindow(std::intptr_t handle) {
  return static_cast<std::intptr_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(handle)));
}

struct ModeCase {
  const char* name;
  std::int32_t mode;
};
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

// A host of the case's mode in the fixture's window, its presenter loaded, a renderer announced
// and the window handed over; a first surface drawn.
class PostedLifetimeTest : public HostTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    DX9VideoControl::SetMode(GetParam().mode);
    host = AddHost(320, 180);
    Pump();  // the presenter's own Loaded, posted when the host appended it
    ASSERT_NE(PresenterOf(*host), nullptr);
    record = renderer::Registrations::Find(static_cast<std::uint32_t>(host->Handle()));
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(record, &renderer));
    Frame();
    Pump();  // the Direct3D 9Ex presenter's queued window update
    first = NewNews();
    Frame();
    ASSERT_EQ(ImageOf(*host)->BackBuffer(), Address(first));
    renderer.ClearCalls();
  }
  void TearDown() override {
    HostTest::TearDown();
    // The presenters' clean-up may still call the renderer: it goes only once they are
    // finalised.
    host = nullptr;
    for (int i = 0; i < 2; ++i) {
      platform::runtime::GC::Collect();
      platform::runtime::GC::WaitForPendingFinalizers();
    }
    surfaces.Clear();
  }

  bool IsDX9Ex() const { return GetParam().mode == DX9VideoControl::kDX9Mode; }
  void Frame() {
    window->UpdateLayout();
    platform::wpf::FrameClock::Tick();
  }
  // A new surface delivered, with a frame notice on the Direct3D 9Ex path; a DXVA-HD delivery
  // hands over a reference of its own.
  IDirect3DSurface9* NewNews() {
    IDirect3DSurface9* s = surfaces.Create(32, 18);
    if (!IsDX9Ex())
      s->AddRef();
    EXPECT_TRUE(renderer::CallVideoSurfaceUpdated(record, s, 32, 18));
    if (IsDX9Ex()) {
      EXPECT_TRUE(renderer::CallVideoFrameReady(record));
    }
    return s;
  }

  ScriptableRenderer renderer;
  test_surfaces::SurfaceSet surfaces;
  Ref<DX9VideoControl> host;
  ORVEX::WindowsVideoControl::WindowsVideoControlDetails* record = nullptr;
  IDirect3DSurface9* first = nullptr;
};

// Out of the window, its Unloaded still queued: the frame clock still reaches the presenter, which
// acts as a presenter in no window does. The Direct3D 9Ex presenter draws its news and hands no
// window over (its window was accepted, and there is none now); the DXVA-HD presenter writes 0
// into the record's window, renders at its host's laid-out size and attaches its news. Unloaded
// then ends the frames, and the DXVA-HD presenter detaches and gives back its surfaces.
TEST_P(PostedLifetimeTest, FrameBetweenLeavingAndUnloadedActsAsInNoWindow) {
  const std::intptr_t windowBefore = renderer::RecordWindow(record);
  EXPECT_EQ(windowBefore, As32BitWindow(window->NativeHandle()));
  test_surfaces::Watched firstWatch(first);
  IDirect3DSurface9* second = NewNews();
  test_surfaces::Watched secondWatch(second);
  const auto subscribed = platform::wpf::CompositionTarget::Rendering.Count();

  ASSERT_TRUE(canvas->Children().Remove(host.get()));
  EXPECT_EQ(platform::wpf::Window::GetWindow(host.get()), nullptr);
  Frame();

  const auto renders = renderer.Calls(Op::kRenderFrame);
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 0u) << "no window is handed over";
  EXPECT_EQ(ImageOf(*host)->BackBuffer(), Address(second));
  if (IsDX9Ex()) {
    EXPECT_EQ(renders[0].width, 0u);
    EXPECT_EQ(renders[0].height, 0u);
    EXPECT_EQ(renderer::RecordWindow(record), windowBefore);
    EXPECT_EQ(firstWatch.OthersReferences(), 1u) << "borrowed: only its renderer's";
  } else {
    EXPECT_EQ(renders[0].width, 320u);
    EXPECT_EQ(renders[0].height, 180u);
    EXPECT_EQ(renderer::RecordWindow(record), 0);
    EXPECT_EQ(firstWatch.OthersReferences(), 1u) << "replaced: the presenter gave its back";
  }
  EXPECT_TRUE(renderer.LogLines(2).empty());
  EXPECT_TRUE(renderer.LogLines(4).empty());

  renderer.ClearCalls();
  EXPECT_EQ(Pump(), 1u);  // Unloaded
  EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), subscribed - 1);
  if (IsDX9Ex()) {
    EXPECT_TRUE(renderer.Calls().empty());
  } else {
    const auto detached = renderer.Calls(Op::kSetWindow);
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0].window, 0);
    // The image's own reference and the renderer's; the presenter's went back.
    EXPECT_EQ(secondWatch.OthersReferences(), 2u);
  }
  NewNews();
  Frame();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 0u);
  EXPECT_EQ(ImageOf(*host)->BackBuffer(), Address(second));
}

// Taken out and put back within one dispatcher turn: neither Unloaded nor Loaded is raised, so
// the host keeps its one presenter and registration, the presenter stays on the frame clock, and
// frames go on drawing.
TEST_P(PostedLifetimeTest, RemovedAndAddedAgainWithinOneTurnGoesOnDrawing) {
  const auto* presenter = PresenterOf(*host);
  const auto subscribed = platform::wpf::CompositionTarget::Rendering.Count();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(canvas->Children().Remove(host.get()));
    canvas->Children().Add(host);
    Pump();
    EXPECT_EQ(PresenterOf(*host), presenter);
    EXPECT_EQ(host->Children().Count(), 1u);
    EXPECT_EQ(host->Handle(), 1);
    EXPECT_EQ(renderer::Registrations::ActiveCount(), 1u);
    EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), subscribed);
    EXPECT_TRUE(host->IsLoaded());

    renderer.ClearCalls();
    IDirect3DSurface9* next = NewNews();
    Frame();
    EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
    EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 0u) << "not unloaded, nothing detached";
    EXPECT_EQ(ImageOf(*host)->BackBuffer(), Address(next));
    EXPECT_EQ(renderer::RecordWindow(record), As32BitWindow(window->NativeHandle()));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PostedLifetimeTest,
                         ::testing::Values(ModeCase{"DX9", DX9VideoControl::kDX9Mode},
                                           ModeCase{"DXVAHD", DX9VideoControl::kDXVAHDMode}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host put in, taken out and put in again before its first Loaded ran is loaded once: one
// presenter, one registration.
TEST_F(HostTest, AddedRemovedAndAddedBeforeItsLoadedRanMakesOnePresenter) {
  DX9VideoControl::SetMode(DX9VideoControl::kDXVAHDMode);
  auto host = New<DX9VideoControl>();
  canvas->Children().Add(host);
  canvas->Children().Remove(host.get());
  canvas->Children().Add(host);
  EXPECT_EQ(host->Handle(), -1);
  Pump();
  Pump();
  EXPECT_NE(DX9VideoControlTestAccess::DXVAPresenter(*host), nullptr);
  EXPECT_EQ(host->Children().Count(), 1u);
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 1u);
  EXPECT_EQ(host->Handle(), 1);
}

}  // namespace
}  // namespace host_test
