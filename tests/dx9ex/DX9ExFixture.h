#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/SystemParameters.h"
#include "platform/wpf/Window.h"
#include "presenters/DX9ExVideoControl.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"
#include "tests/support/FrameModes.h"
#include "tests/support/TestSurfaces.h"

namespace ORVEX::UI::WPF {
struct DX9ExVideoControlTestAccess {
  static void SetNextId(std::uint32_t id) { DX9ExVideoControl::sNextId = id; }
  static std::uint32_t NextId() { return DX9ExVideoControl::sNextId; }
  static platform::runtime::Monitor& RendererLock(DX9ExVideoControl& p) { return p._rendererLock; }
  // The surface callback's two steps, one at a time: its store, then its flag.
  static void StoreSurface(DX9ExVideoControl& p, std::intptr_t s) { p._surface.store(s); }
  static void RaiseSurfaceFlag(DX9ExVideoControl& p) { p._videoSurfaceUpdated.store(true); }
  // The presenter's record while it holds one; null once freed.
  static ORVEX::WindowsVideoControl::WindowsVideoControlDetails* Record(DX9ExVideoControl& p) {
    return p._holder.Details();
  }
};
}  // namespace ORVEX::UI::WPF

namespace dx9ex_test {

using ORVEX::UI::WPF::DX9ExVideoControl;
using ORVEX::WindowsVideoControl::IWindowsVideoControl;
using ORVEX::WindowsVideoControl::WindowsVideoControlDetails;
using platform::runtime::New;
using platform::runtime::Ref;
using renderer::ScriptableRenderer;
using test_surfaces::Address;
using test_surfaces::ReferenceCount;
using Op = ScriptableRenderer::Op;

// A window handle as the record and the log lines carry it: its low 32 bits, read as signed and
// widened, as the platform's handle conversion does.
inline std::intptr_t As32BitWindow(std::intptr_t handle) {
  return static_cast<std::intptr_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(handle)));
}

// A shown 640 x 360 window whose content is a Canvas holding one presenter; the test thread is
// the UI thread and drives frames, layout and the dispatcher. The renderer is not announced
// until a test does so.
class DX9ExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::wpf::testing::SetVirtualScreenSize(1920, 1080);
    renderer::Registrations::Clear();
    window = New<platform::wpf::Window>();
    window->SetWidth(640);
    window->SetHeight(360);
    canvas = New<platform::wpf::Canvas>();
    window->SetContent(canvas);
    window->Show();
    presenter = New<DX9ExVideoControl>();
    canvas->Children().Add(presenter);
    window->UpdateLayout();
    Pump();  // its posted Loaded
    record = renderer::Registrations::Find(static_cast<std::uint32_t>(presenter->Handle()));
    ASSERT_NE(record, nullptr);
  }

  void TearDown() override {
    if (presenter)
      presenter->Dispose();
    presenter = nullptr;
    if (window)
      window->Close();
    Pump();
    surfaces_.Clear();
  }

  // One composition frame: layout, then the frame clock.
  void Frame() {
    window->UpdateLayout();
    platform::wpf::FrameClock::Tick();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i)
      Frame();
  }
  static std::size_t Pump() {
    return platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  }

  // The renderer library's calls, through the record's native entry points.
  void Announce(IWindowsVideoControl* r) {
    ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(record, r));
  }
  void Deliver(void* surface, std::int32_t width, std::int32_t height) {
    ASSERT_TRUE(renderer::CallVideoSurfaceUpdated(record, surface, width, height));
  }
  void FrameNotice() { ASSERT_TRUE(renderer::CallVideoFrameReady(record)); }

  // Renderer announced, image made and window accepted; the renderer's calls forgotten.
  void Connect() {
    Frame();
    Announce(&renderer);
    Pump();
    ASSERT_EQ(renderer.CallCount(Op::kSetWindow), 1u);
    renderer.ClearCalls();
  }

  // A render target of the build's Direct3D, released when the test ends.
  IDirect3DSurface9* NewSurface(std::uint32_t width, std::uint32_t height) {
    return surfaces_.Create(width, height);
  }

  // The presenter's visual parts, reached as any element's.
  platform::wpf::Image* ImageElement() const {
    return static_cast<platform::wpf::Image*>(presenter->Child());
  }
  platform::wpf::D3DImage* Image() const {
    return static_cast<platform::wpf::D3DImage*>(ImageElement()->Source());
  }
  std::intptr_t RecordWindow() const { return renderer::RecordWindow(record); }

  ScriptableRenderer renderer;
  Ref<platform::wpf::Window> window;
  Ref<platform::wpf::Canvas> canvas;
  Ref<DX9ExVideoControl> presenter;
  WindowsVideoControlDetails* record = nullptr;

 private:
  test_surfaces::SurfaceSet surfaces_;
};

// The same world for the stress tests, whose frames are raised once each or, at random, twice.
class DX9ExStressTest : public DX9ExTest,
                        public ::testing::WithParamInterface<test_support::FrameMode> {
 protected:
  void SetUp() override {
    DX9ExTest::SetUp();
    frameMode_.emplace(GetParam());
  }
  void TearDown() override {
    frameMode_.reset();
    DX9ExTest::TearDown();
  }

 private:
  std::optional<test_support::FrameModeScope> frameMode_;
};

}  // namespace dx9ex_test
