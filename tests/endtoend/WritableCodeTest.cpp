#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "orvex/DX9VideoControl.h"
#include "platform/runtime/GC.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "renderer/ControlStats.h"
#include "renderer/Registrations.h"
#include "renderer/SampleEngine.h"
#include "tests/support/DX9VideoControlTestAccess.h"
#include "tests/support/MemoryMap.h"

// An attacker who can write somewhere in the process looks first for a page that is writable and
// executable at once. With presenters of both kinds alive and the sample engine calling them
// from its threads, the process has none, and every callback's entry point lies in
// read-and-execute code.
namespace {

using ORVEX::UI::WPF::DX9VideoControl;
using ORVEX::UI::WPF::DX9VideoControlTestAccess;
using ORVEX::WindowsVideoControl::LoadField;
using ORVEX::WindowsVideoControl::WindowsVideoControlDetails;
using platform::runtime::New;
using platform::runtime::Ref;
using test_support::Describe;
using test_support::ReadMemoryMap;
using test_support::RegionOf;
using test_support::WritableAndExecutable;

std::vector<const void*> EntryPointsOf(WindowsVideoControlDetails* record) {
  std::vector<const void*> code;
  for (const void* fn :
       {reinterpret_cast<const void*>(LoadField(record->registerRenderParamsChanged)),
        reinterpret_cast<const void*>(LoadField(record->videoSurfaceUpdated)),
        reinterpret_cast<const void*>(LoadField(record->videoFrameReady))}) {
    if (fn != nullptr)
      code.push_back(fn);
  }
  return code;
}

TEST(WritableCodeTest, NoPageIsWritableAndExecutableWhilePresentersOfBothKindsAreAlive) {
  auto window = New<platform::wpf::Window>();
  window->SetWidth(700);
  window->SetHeight(200);
  auto canvas = New<platform::wpf::Canvas>();
  window->SetContent(canvas);
  window->Show();

  // SetMode between the hosts' loads gives one presenter of each kind.
  std::vector<Ref<DX9VideoControl>> hosts;
  for (std::int32_t mode : {DX9VideoControl::kDX9Mode, DX9VideoControl::kDXVAHDMode}) {
    DX9VideoControl::SetMode(mode);
    auto host = New<DX9VideoControl>();
    host->SetWidth(320);
    host->SetHeight(180);
    platform::wpf::Canvas::SetLeft(host.get(), 330.0 * static_cast<double>(hosts.size()));
    canvas->Children().Add(host);
    window->UpdateLayout();
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();  // the posted Loaded
    hosts.push_back(host);
  }
  ASSERT_NE(DX9VideoControlTestAccess::DX9ExPresenter(*hosts[0]), nullptr);
  ASSERT_NE(DX9VideoControlTestAccess::DXVAPresenter(*hosts[1]), nullptr);
  const auto registrations = renderer::Registrations::Active();
  ASSERT_EQ(registrations.size(), 2u);

  renderer::SampleEngine::Options options;
  options.streamWidth = 160;
  options.streamHeight = 90;
  options.framesPerSecond = {30};
  renderer::SampleEngine engine(options);
  engine.Start();

  // Frames until the engine has delivered surfaces to both through their entry points.
  auto& dispatcher = platform::wpf::Dispatcher::CurrentDispatcher();
  auto bothFed = [&] {
    const auto stats = engine.Stats();
    std::size_t fed = 0;
    for (const auto& s : stats)
      fed += s.surfacesDelivered > 0 ? 1 : 0;
    return fed == registrations.size();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    dispatcher.ProcessQueue();
    window->UpdateLayout();
    platform::wpf::FrameClock::Tick();
    platform::wpf::CompositionThread::WaitForComposition();
  } while (!bothFed() && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(bothFed());

  // The map while the engine still calls in.
  const auto map = ReadMemoryMap();
  std::size_t entryPoints = 0;
  for (const auto& registration : registrations) {
    for (const void* code : EntryPointsOf(registration.record)) {
      ++entryPoints;
      const auto region = RegionOf(map, code);
      ASSERT_TRUE(region.has_value()) << code;
      EXPECT_TRUE(region->readable && region->executable && !region->writable) << Describe(*region);
    }
  }
  EXPECT_EQ(entryPoints, 5u);  // three for Direct3D 9Ex, two for DXVA-HD
  const auto found = WritableAndExecutable(map);
  EXPECT_TRUE(found.empty()) << "writable and executable:\n" << Describe(found);

  canvas->Children().Clear();
  engine.Stop();
  hosts.clear();
  window->Close();
  dispatcher.ProcessQueue();
  for (int i = 0; i < 2; ++i) {
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
  }
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 0u);
}

}  // namespace
