#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Viewbox.h"
#include "renderer/RecordCalls.h"
#include "renderer/ScriptableRenderer.h"
#include "tests/host/HostFixture.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSurfaces.h"

// Two UI threads, each with its own window, dispatcher and frame clock, that load, probe and draw
// at the same time.
namespace host_test {

using ORVEX::WindowsVideoControl::kDX9ExControlType;
using ORVEX::WindowsVideoControl::kDXVAControlType;
using ORVEX::WindowsVideoControl::LoadField;
using renderer::ScriptableRenderer;
using Op = ScriptableRenderer::Op;

inline constexpr int kThreads = 2;
inline constexpr int kHostsPerThread = 2;
inline constexpr int kFrames = 30;

// What one UI thread saw of its own hosts.
struct UiThreadResult {
  std::vector<std::uint32_t> ids;
  std::vector<std::int32_t> types;
  int hostsShowingVideo = 0;
  bool renderedOnlyOnThisThread = true;
  bool otherThreadsFramesReachedUs = false;
  int exceptions = 0;
};

// One UI thread: its own window and hosts, loaded (and, in auto mode, probed) at the same moment
// as the other thread's, then its own renderers and frames. Everything WPF it touches it made.
inline void RunUiThread(test_support::Barrier& probing, test_support::Barrier& drawing,
                        bool stopInsideTheProbe, UiThreadResult& result) {
  try {
    auto window = New<platform::wpf::Window>();
    window->SetWidth(640);
    window->SetHeight(360);
    auto canvas = New<platform::wpf::Canvas>();
    window->SetContent(canvas);
    std::vector<Ref<DX9VideoControl>> hosts;
    for (int i = 0; i < kHostsPerThread; ++i) {
      auto host = New<DX9VideoControl>();
      host->SetWidth(320);
      host->SetHeight(180);
      platform::wpf::Canvas::SetLeft(host.get(), 320.0 * i);
      canvas->Children().Add(host);
      hosts.push_back(host);
    }
    // The first host's probe reads the window's handle after it found the mode unsettled and
    // before it makes any Direct3D call: both threads wait there for each other, so both probe.
    if (stopInsideTheProbe)
      platform::wpf::testing::OnNextHandleRead([&probing] { probing.arrive_and_wait(); });
    else
      probing.arrive_and_wait();
    window->Show();
    // The posted Loaded loads the hosts: probe, then presenters.
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();

    std::vector<std::unique_ptr<ScriptableRenderer>> renderers;
    std::vector<ORVEX::WindowsVideoControl::WindowsVideoControlDetails*> announcedTo;
    std::vector<IDirect3DSurface9*> surfaces;
    for (const auto& host : hosts) {
      const auto id = static_cast<std::uint32_t>(host->Handle());
      result.ids.push_back(id);
      auto* record = DX9VideoControlTestAccess::DX9ExPresenter(*host) != nullptr ||
                             DX9VideoControlTestAccess::DXVAPresenter(*host) != nullptr
                         ? renderer::Registrations::Find(id)
                         : nullptr;
      if (record == nullptr)
        continue;
      // Both threads have presenters of one kind, so an id names one record.
      result.types.push_back(LoadField(record->type));
      renderers.push_back(std::make_unique<ScriptableRenderer>());
      renderer::CallRegisterRenderParamsChanged(record, renderers.back().get());
      announcedTo.push_back(record);
      IDirect3DSurface9* s = test_surfaces::CreateSurface(32, 18);
      if (s == nullptr)
        continue;
      surfaces.push_back(s);
      if (LoadField(record->type) == kDXVAControlType)
        s->AddRef();  // the reference that a DXVA-HD delivery hands over
      renderer::CallVideoSurfaceUpdated(record, s, 32, 18);
      renderer::CallVideoFrameReady(record);  // skipped for a DXVA-HD record
    }

    drawing.arrive_and_wait();  // both threads draw at once
    auto& dispatcher = platform::wpf::Dispatcher::CurrentDispatcher();
    for (int frame = 0; frame < kFrames; ++frame) {
      dispatcher.ProcessQueue();
      window->UpdateLayout();
      platform::wpf::FrameClock::Tick();
    }
    // The render thread composes after each frame; what it shows is there once it is done.
    platform::wpf::CompositionThread::WaitForComposition();

    for (const auto& host : hosts) {
      platform::wpf::D3DImage* image = nullptr;
      if (auto* p = DX9VideoControlTestAccess::DX9ExPresenter(*host)) {
        auto* viewbox = static_cast<platform::wpf::Viewbox*>(p);
        image = static_cast<platform::wpf::D3DImage*>(
            static_cast<platform::wpf::Image*>(viewbox->Child())->Source());
      } else if (auto* d = DX9VideoControlTestAccess::DXVAPresenter(*host)) {
        image = static_cast<platform::wpf::D3DImage*>(d->Source());
      }
      if (image != nullptr && image->BackBuffer() != 0 && image->GetStats().presents > 0)
        ++result.hostsShowingVideo;
    }
    for (const auto& r : renderers) {
      for (const auto& call : r->Calls(Op::kRenderFrame))
        result.renderedOnlyOnThisThread =
            result.renderedOnlyOnThisThread && call.thread == std::this_thread::get_id();
      // Each presenter renders at most once per frame of its own thread's clock.
      result.otherThreadsFramesReachedUs =
          result.otherThreadsFramesReachedUs || r->CallCount(Op::kRenderFrame) > kFrames;
    }

    window->Close();
    dispatcher.ProcessQueue();
    // The renderers go before the presenters are finalised (which may happen on the other
    // thread's collection): as a renderer library does, they withdraw their interface first.
    for (auto* record : announcedTo)
      renderer::CallRegisterRenderParamsChanged(record, nullptr);
    dispatcher.ProcessQueue();  // the window updates that the withdrawal queued
    hosts.clear();
    canvas = nullptr;
    window = nullptr;
    // The presenters are finalised later; the surfaces stay until then.
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
    platform::runtime::GC::Collect();
    for (IDirect3DSurface9* s : surfaces)
      s->Release();
  } catch (...) {
    ++result.exceptions;
  }
}

struct ModeCase {
  const char* name;
  std::int32_t modeBefore;
  std::int32_t expectedType;
  std::size_t expectedProbes;
  friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

// Runs the two UI threads of `c` and checks that each drew only its own hosts, on its own thread,
// and that the ids the two took together are all distinct and never 0.
inline void RunTwoUiThreadsAndCheck(const ModeCase& c) {
  DX9VideoControl::SetMode(c.modeBefore);
  test_support::Barrier probing(kThreads);
  test_support::Barrier drawing(kThreads);
  UiThreadResult results[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(RunUiThread, std::ref(probing), std::ref(drawing),
                         c.modeBefore == DX9VideoControl::kAutoMode, std::ref(results[t]));
  for (std::thread& t : threads)
    t.join();

  std::vector<std::uint32_t> ids;
  for (const UiThreadResult& r : results) {
    EXPECT_EQ(r.exceptions, 0);
    EXPECT_THAT(r.types, ::testing::Each(c.expectedType));
    EXPECT_EQ(r.types.size(), std::size_t{kHostsPerThread});
    EXPECT_EQ(r.hostsShowingVideo, kHostsPerThread);
    EXPECT_TRUE(r.renderedOnlyOnThisThread);
    EXPECT_FALSE(r.otherThreadsFramesReachedUs);
    ids.insert(ids.end(), r.ids.begin(), r.ids.end());
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a duplicate id";
  EXPECT_THAT(ids, ::testing::Each(::testing::Gt(0u)));

  platform::runtime::GC::Collect();
  platform::runtime::GC::WaitForPendingFinalizers();
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 0u);
}

}  // namespace host_test
