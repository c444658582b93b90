#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/runtime/Monitor.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "presenters/DXVAVideoControl.h"
#include "renderer/RecordCalls.h"
#include "renderer/Registrations.h"
#include "renderer/ScriptableRenderer.h"
#include "tests/support/FrameModes.h"
#include "tests/support/TestSurfaces.h"

namespace ORVEX::UI::WPF {
struct DXVAVideoControlTestAccess {
  static void SetNextId(std::uint32_t id) { DXVAVideoControl::sNextId = id; }
  static platform::runtime::Monitor& RendererLock(DXVAVideoControl& p) { return p._rendererLock; }
  static platform::runtime::Monitor& SurfaceLock(DXVAVideoControl& p) { return p._surfaceLock; }
  // Snapshots for assertions, taken while no other thread runs presenter code.
  // The pending surface; 0 once unloading closed the word.
  static std::intptr_t NewSurface(DXVAVideoControl& p) {
    const std::intptr_t pending = p._newSurface.load();
    return pending == DXVAVideoControl::kClosed ? 0 : pending;
  }
  static bool Closed(DXVAVideoControl& p) {
    return p._newSurface.load() == DXVAVideoControl::kClosed;
  }
  static std::intptr_t CurrentSurface(DXVAVideoControl& p) ORVEX_NO_THREAD_SAFETY_ANALYSIS {
    return p._currentSurface;
  }
  static ORVEX::WindowsVideoControl::IWindowsVideoControl* Renderer(DXVAVideoControl& p)
      ORVEX_NO_THREAD_SAFETY_ANALYSIS {
    return p._renderer.load();
  }
  // The presenter's record while it holds one; null once freed.
  static ORVEX::WindowsVideoControl::WindowsVideoControlDetails* Record(DXVAVideoControl& p) {
    return p._holder.Details();
  }
  static bool HandOversEmpty(DXVAVideoControl& p) { return p._rendererHandOver.IsEmpty(); }
};
}  // namespace ORVEX::UI::WPF

namespace dxva_test {

using Access = ORVEX::UI::WPF::DXVAVideoControlTestAccess;
using ORVEX::UI::WPF::DXVAVideoControl;
using ORVEX::WindowsVideoControl::IWindowsVideoControl;
using ORVEX::WindowsVideoControl::WindowsVideoControlDetails;
using platform::runtime::New;
using platform::runtime::Ref;
using renderer::ScriptableRenderer;
using test_surfaces::Address;
using test_surfaces::ReferenceCount;
using Op = ScriptableRenderer::Op;

// A window handle as the record carries it: its low 32 bits, read as signed and widened, as the
// platform's handle conversion does.
inline std::intptr_t As32BitWindow(std::intptr_t handle) {
  return static_cast<std::intptr_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(handle)));
}

// A helper thread that holds a monitor until released: the lock is "held elsewhere".
class LockHolder {
 public:
  explicit LockHolder(platform::runtime::Monitor& monitor) {
    thread_ = std::thread([&monitor, this] {
      monitor.Enter();
      held_.set_value();
      release_.get_future().wait();
      monitor.Exit();
    });
    held_.get_future().wait();
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (!thread_.joinable())
      return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> held_;
  std::promise<void> release_;
  std::thread thread_;
};

// A shown window whose content is a Canvas holding one presenter; the test thread is the UI
// thread and drives layout, frames and the dispatcher.
class DXVATest : public ::testing::Test {
 protected:
  static constexpr double kWindowWidth = 640;
  static constexpr double kWindowHeight = 360;

  void SetUp() override { Show(1.0, kWindowWidth, kWindowHeight); }
  void TearDown() override {
    if (presenter)
      presenter->Dispose();
    if (window)
      window->Close();
    Pump();
  }

  void Show(double scale, double width, double height) {
    window = New<platform::wpf::Window>();
    window->SetWidth(width);
    window->SetHeight(height);
    window->SetDeviceScale(scale);
    canvas = New<platform::wpf::Canvas>();
    window->SetContent(canvas);
    window->Show();
    presenter = New<DXVAVideoControl>();
    canvas->Children().Add(presenter);
    window->UpdateLayout();
    Pump();  // its posted Loaded
    record = renderer::Registrations::Find(static_cast<std::uint32_t>(presenter->Handle()));
    ASSERT_NE(record, nullptr);
  }

  // One composition frame: layout, then the frame clock.
  void Frame() {
    window->UpdateLayout();
    platform::wpf::FrameClock::Tick();
  }
  static std::size_t Pump() {
    return platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  }

  // The renderer library's calls, through the record's native entry points.
  void Announce(IWindowsVideoControl* r) {
    ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(record, r));
  }
  void Deliver(IDirect3DSurface9* s, std::int32_t width = 16, std::int32_t height = 8) {
    ASSERT_TRUE(renderer::CallVideoSurfaceUpdated(record, s, width, height));
  }

  // Renderer announced and the image made; the renderer's calls forgotten.
  void Connect() {
    Announce(&renderer);
    Frame();
    ASSERT_NE(Image(), nullptr);
    renderer.ClearCalls();
  }
  // A surface shown as the back buffer (Connect first).
  IDirect3DSurface9* Attached() {
    IDirect3DSurface9* s = test_surfaces::CreateSurface(16, 8);
    Deliver(s);
    Frame();
    EXPECT_EQ(Image()->BackBuffer(), Address(s));
    return s;
  }

  // Taking the presenter out of its tree, then the dispatcher turn that raises its Unloaded.
  void Unload() {
    ASSERT_TRUE(canvas->Children().Remove(presenter.get()));
    Pump();
  }

  platform::wpf::D3DImage* Image() const {
    return static_cast<platform::wpf::D3DImage*>(presenter->Source());
  }
  std::intptr_t RecordWindow() const { return renderer::RecordWindow(record); }
  std::intptr_t NewSurface() const { return Access::NewSurface(*presenter); }
  std::intptr_t CurrentSurface() const { return Access::CurrentSurface(*presenter); }

  // Renderers outlive the presenter's clean-up in TearDown, which may call the one it holds.
  ScriptableRenderer renderer;
  ScriptableRenderer second;
  ScriptableRenderer third;
  Ref<platform::wpf::Window> window;
  Ref<platform::wpf::Canvas> canvas;
  Ref<DXVAVideoControl> presenter;
  WindowsVideoControlDetails* record = nullptr;
};

// The same world for the stress tests, whose frames are raised once each or, at random, twice.
class DXVAStressTest : public DXVATest,
                       public ::testing::WithParamInterface<test_support::FrameMode> {
 protected:
  void SetUp() override {
    DXVATest::SetUp();
    frameMode_.emplace(GetParam());
  }
  void TearDown() override {
    frameMode_.reset();
    DXVATest::TearDown();
  }

 private:
  std::optional<test_support::FrameModeScope> frameMode_;
};

}  // namespace dxva_test
