#pragma once

#include <gtest/gtest.h>

#include "orvex/DX9VideoControl.h"
#include "platform/runtime/GC.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "renderer/Registrations.h"
#include "tests/support/DX9VideoControlTestAccess.h"

namespace ORVEX::UI::WPF {
// The presenters' id counters, reset so that every test starts as a fresh process does.
struct DX9ExVideoControlTestAccess {
  static void SetNextId(std::uint32_t id) { DX9ExVideoControl::sNextId = id; }
};
struct DXVAVideoControlTestAccess {
  static void SetNextId(std::uint32_t id) { DXVAVideoControl::sNextId = id; }
};
}  // namespace ORVEX::UI::WPF

namespace host_test {

using ORVEX::UI::WPF::DX9ExVideoControl;
using ORVEX::UI::WPF::DX9VideoControl;
using ORVEX::UI::WPF::DX9VideoControlTestAccess;
using ORVEX::UI::WPF::DXVAVideoControl;
using platform::runtime::New;
using platform::runtime::Ref;

// A shown window whose content is a Canvas; hosts are added to it and loaded by layout. The test
// thread is the UI thread. Only the platform's own behaviour: on Windows the real Direct3D, on
// which a probe without a display decides nothing (tests/host/standin/ has the scripted adapter).
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Presenters of an earlier test in this process finish their clean-up first.
    for (int i = 0; i < 2; ++i) {
      platform::runtime::GC::Collect();
      platform::runtime::GC::WaitForPendingFinalizers();
    }
    DX9VideoControl::SetMode(DX9VideoControl::kAutoMode);
    ORVEX::UI::WPF::DX9ExVideoControlTestAccess::SetNextId(1);
    ORVEX::UI::WPF::DXVAVideoControlTestAccess::SetNextId(1);
    renderer::Registrations::Clear();
    window = New<platform::wpf::Window>();
    window->SetWidth(800);
    window->SetHeight(600);
    canvas = New<platform::wpf::Canvas>();
    window->SetContent(canvas);
    window->Show();
  }

  void TearDown() override {
    if (window)
      window->Close();
    window = nullptr;
    canvas = nullptr;
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  }

  // A new host placed in the window, laid out and loaded (its posted Loaded has run).
  Ref<DX9VideoControl> AddHost(double width = 320, double height = 180) {
    auto host = New<DX9VideoControl>();
    host->SetWidth(width);
    host->SetHeight(height);
    canvas->Children().Add(host);
    window->UpdateLayout();
    Pump();
    return host;
  }
  // Out of its panel and back, each step followed by its dispatcher turn, so that the host is
  // unloaded and then loaded again (within one turn it would get neither event).
  static void Reload(platform::wpf::Panel& panel, const Ref<DX9VideoControl>& host) {
    ASSERT_TRUE(panel.Children().Remove(host.get()));
    Pump();
    panel.Children().Add(host);
    Pump();
  }
  // One dispatcher turn: what is queued so far runs, posted Loaded and Unloaded among it.
  static std::size_t Pump() {
    return platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  }

  static std::int32_t Mode() { return DX9VideoControlTestAccess::Mode(); }

  Ref<platform::wpf::Window> window;
  Ref<platform::wpf::Canvas> canvas;
};

}  // namespace host_test
