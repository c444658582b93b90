#include "examples/player/Player.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iomanip>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

#include "examples/player/Compositor.h"
#include "examples/player/LiveView.h"
#include "examples/player/PlayerLog.h"
#include "examples/player/PngFile.h"
#include "orvex/DX9VideoControl.h"
#include "platform/d3d9/ObjectLedger.h"
#include "platform/dxva2/AdapterProfile.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Viewbox.h"
#include "platform/wpf/Window.h"
#include "renderer/Registrations.h"
#include "renderer/SampleEngine.h"

namespace player {

namespace {

using Clock = std::chrono::steady_clock;
using ORVEX::UI::WPF::DX9VideoControl;
using platform::runtime::New;
using platform::runtime::Ref;

constexpr std::int32_t kDX9ExControlType = 1;
constexpr std::int32_t kDXVAControlType = 4;
// Collections needed at most for presenters, their images and accounting objects to go.
constexpr int kShutdownRounds = 20;
// As the runtime would, the run collects now and then, so that finalised accounting objects
// withdraw the memory pressure they reported.
constexpr auto kCollectionInterval = std::chrono::seconds(1);

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void UseAdapter(Adapter adapter) {
  platform::dxva2::AdapterProfile profile = platform::dxva2::AdapterProfile::Capable();
  if (adapter == Adapter::kDX9Only)
    profile.results.dxvahdCreateDevice = platform::win32::E_FAIL;
  platform::dxva2::SetAdapterProfile(profile);
}

// The grid: as square as the count allows, filling the window.
void PlaceHosts(platform::wpf::Window& window, const std::vector<Ref<DX9VideoControl>>& hosts,
                int count) {
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int rows = (count + columns - 1) / columns;
  const double width = window.Width() / columns;
  const double height = window.Height() / rows;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const int column = static_cast<int>(i) % columns;
    const int row = static_cast<int>(i) / columns;
    platform::wpf::Canvas::SetLeft(hosts[i].get(), column * width);
    platform::wpf::Canvas::SetTop(hosts[i].get(), row * height);
    hosts[i]->SetWidth(width);
    hosts[i]->SetHeight(height);
  }
}

std::int32_t ModeForHost(VideoMode mode, int index) {
  switch (mode) {
    case VideoMode::kAuto:
      return DX9VideoControl::kAutoMode;
    case VideoMode::kDX9:
      return DX9VideoControl::kDX9Mode;
    case VideoMode::kDXVAHD:
      return DX9VideoControl::kDXVAHDMode;
    case VideoMode::kMixed:
      return index % 2 == 0 ? DX9VideoControl::kDX9Mode : DX9VideoControl::kDXVAHDMode;
  }
  return DX9VideoControl::kAutoMode;
}

platform::wpf::D3DImage* FindImage(platform::wpf::FrameworkElement* element) {
  if (element == nullptr)
    return nullptr;
  if (auto* image = dynamic_cast<platform::wpf::Image*>(element))
    return dynamic_cast<platform::wpf::D3DImage*>(image->Source());
  if (auto* viewbox = dynamic_cast<platform::wpf::Viewbox*>(element))
    return FindImage(viewbox->Child());
  return nullptr;
}

// The host's presenter kind and control type, from its only child.
std::pair<std::string, std::int32_t> PresenterOf(DX9VideoControl& host) {
  if (host.Children().Count() == 0)
    return {"none", 0};
  platform::wpf::FrameworkElement* child = host.Children()[0];
  if (dynamic_cast<platform::wpf::Viewbox*>(child) != nullptr)
    return {"DX9Ex", kDX9ExControlType};
  if (dynamic_cast<platform::wpf::Image*>(child) != nullptr)
    return {"DXVA-HD", kDXVAControlType};
  return {"other", 0};
}

std::string LevelCounts(const renderer::ControlStats& stats) {
  std::ostringstream text;
  for (const auto& [level, count] : stats.logLinesByLevel)
    text << (text.tellp() > 0 ? " " : "") << level << ":" << count;
  return text.tellp() > 0 ? text.str() : "-";
}

void PrintReport(const PlayerOptions& options, const PlayerReport& report, std::ostream& out) {
  out << std::fixed;
  out << "frames " << report.frames << " in " << std::setprecision(2) << report.seconds
      << " s: " << report.achievedFps << " frames/s (target " << std::setprecision(0) << options.fps
      << ")\n";
  out << "host presenter  id stream   fps composed attached renderFrame failures surfaces  "
         "log lines (level:count)\n";
  for (const HostReport& host : report.hosts) {
    const renderer::ControlStats& e = host.engine;
    out << std::setw(4) << host.index << " " << std::left << std::setw(9) << host.presenter
        << std::right << std::setw(3) << host.id << std::setw(7) << e.stream << std::setw(6)
        << std::setprecision(1) << e.framesPerSecond << std::setw(9) << host.framesComposed
        << std::setw(9) << host.surfacesAttached << std::setw(12) << e.renderFrameCalls
        << std::setw(9) << e.renderFrameFailures << std::setw(9) << e.surfacesDelivered << "  "
        << LevelCounts(e) << "\n";
  }
  const double period = 1000.0 / options.fps;
  out << std::setprecision(3) << "UI thread per frame: " << report.controlsMsPerFrame
      << " ms in our controls (" << std::setprecision(2) << report.controlsShare * 100
      << " % of the UI thread's time; frame handlers and their queued work, renderFrame not "
         "counted), "
      << std::setprecision(3) << report.rendererMsPerFrame << " ms in the renderer's renderFrame, "
      << report.layoutMsPerFrame << " ms in layout; frame period " << std::setprecision(2) << period
      << " ms\n";
  out << "memory pressure: " << report.memoryPressureAtEnd
      << " bytes at the end of the run (the run collects once a second), "
      << report.memoryPressureAfterShutdown << " after shut-down\n";
  out << "shut-down: hosts unloaded and dropped; " << report.registrationsLeft
      << " registrations left, " << report.renderersRunning << " renderers running; surface "
      << "ledger "
      << (report.ledgerLive == 0 && report.ledgerViolations == 0 ? "balanced" : "NOT balanced")
      << " (" << report.ledgerLive << " live, " << report.ledgerViolations << " violations)"
      << (report.shutdownClean ? "" : " - NOT CLEAN") << "\n";
  if (!report.errorLines.empty()) {
    out << report.errorLines.size() << " error lines:\n";
    for (std::size_t i = 0; i < report.errorLines.size() && i < 20; ++i)
      out << "  " << report.errorLines[i] << "\n";
  }
  if (options.window)
    out << "window: " << report.windowFrames << " frames shown\n";
  if (!report.snapshotPath.empty()) {
    out << "snapshot: " << report.snapshotPath << " (" << report.picture.width << "x"
        << report.picture.height << ")\n";
  }
}

}  // namespace

PlayerReport RunPlayer(const PlayerOptions& options, std::ostream& out) {
  PlayerReport report;
  auto fail = [&](std::string why) {
    report.exitCode = 1;
    report.failure = std::move(why);
  };

  PlayerLog log;
  std::string error;
  if (!options.logPath.empty() && !log.OpenFile(options.logPath, error)) {
    fail(error);
    return report;
  }
  UseAdapter(options.adapter);
  // Counts stay exact without recording every reference change of a long run.
  platform::d3d9::ObjectLedger::Instance().SetRecording(false);

  renderer::SampleEngine::Options engineOptions;
  engineOptions.logSink = [&log](const renderer::EngineLogLine& line) { log.Write(line); };
  renderer::SampleEngine engine(std::move(engineOptions));
  engine.Start();

  platform::wpf::Dispatcher& dispatcher = platform::wpf::Dispatcher::CurrentDispatcher();
  Ref<platform::wpf::Window> window = New<platform::wpf::Window>();
  Ref<platform::wpf::Canvas> grid = New<platform::wpf::Canvas>();
  window->SetWidth(options.size.width);
  window->SetHeight(options.size.height);
  window->SetDeviceScale(options.scale);
  window->SetContent(grid);
  window->Show();
  window->UpdateLayout();

  // One host at a time, so that a mode set between two loads reaches the next host only.
  std::vector<Ref<DX9VideoControl>> hosts;
  if (options.mode == VideoMode::kAuto)
    DX9VideoControl::SetMode(DX9VideoControl::kAutoMode);
  for (int i = 0; i < options.hosts; ++i) {
    if (options.mode != VideoMode::kAuto)
      DX9VideoControl::SetMode(ModeForHost(options.mode, i));
    hosts.push_back(New<DX9VideoControl>());
    PlaceHosts(*window, hosts, options.hosts);
    grid->Children().Add(hosts.back());
    window->UpdateLayout();
    dispatcher.ProcessQueue();
  }

  std::unique_ptr<LiveView> view;
  if (options.window) {
    const Framebuffer first = Compositor::Compose(*window);
    view = LiveView::Open(first.width, first.height, error);
    if (!view)
      fail(error);
  }

  const bool showProgress = options.progress && &out == &std::cout && isatty(STDOUT_FILENO) == 1;
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.fps));
  const auto runTime =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  Clock::duration inControls{};
  Clock::duration inLayout{};
  bool resized = false;
  const auto start = Clock::now();
  auto next = start;
  auto lastProgress = start;
  auto lastCollection = start;
  std::uint64_t frame = 0;
  while (report.exitCode == 0) {
    const auto now = Clock::now();
    const bool halfway = options.frames ? frame >= static_cast<std::uint64_t>(*options.frames) / 2
                                        : now - start >= runTime / 2;
    if (options.frames ? frame >= static_cast<std::uint64_t>(*options.frames)
                       : now - start >= runTime) {
      break;
    }
    if (options.resize && !resized && halfway) {
      window->SetWidth(options.resize->width);
      window->SetHeight(options.resize->height);
      PlaceHosts(*window, hosts, options.hosts);
      resized = true;
    }

    const auto t0 = Clock::now();
    dispatcher.ProcessQueue();
    const auto t1 = Clock::now();
    window->UpdateLayout();
    const auto t2 = Clock::now();
    platform::wpf::FrameClock::Tick();
    const auto t3 = Clock::now();
    inControls += (t1 - t0) + (t3 - t2);
    inLayout += t2 - t1;
    ++frame;

    if (view) {
      const Framebuffer picture = Compositor::Compose(*window);
      view->Show(picture);
      ++report.windowFrames;
      if (view->CloseRequested())
        break;
    }
    if (showProgress && t3 - lastProgress >= std::chrono::milliseconds(250)) {
      const double elapsed = std::chrono::duration<double>(t3 - start).count();
      out << "\rframe " << frame << "  " << std::fixed << std::setprecision(1) << elapsed << " s  "
          << frame / elapsed << " frames/s   " << std::flush;
      lastProgress = t3;
    }

    if (t3 - lastCollection >= kCollectionInterval) {
      platform::runtime::GC::Collect();
      lastCollection = t3;
    }

    next += period;
    const auto after = Clock::now();
    if (next + period < after)
      next = after;  // fell behind: keep the pace rather than burst to catch up
    std::this_thread::sleep_until(next);
  }
  const auto elapsed = Clock::now() - start;
  if (showProgress)
    out << "\n";

  report.frames = frame;
  report.seconds = std::chrono::duration<double>(elapsed).count();
  report.achievedFps = report.seconds > 0 ? frame / report.seconds : 0;
  report.picture = Compositor::Compose(*window);
  if (view) {
    view->Show(report.picture);
    report.windowShown = report.picture;
    report.windowReadBack = view->ReadBack();
  }
  if (report.exitCode == 0 && !options.snapshot.empty()) {
    if (PngFile::Write(options.snapshot, report.picture, error))
      report.snapshotPath = options.snapshot;
    else
      fail(error);
  }

  std::uint64_t rendererNanoseconds = 0;
  for (const renderer::ControlStats& stats : engine.Stats())
    rendererNanoseconds += stats.renderNanoseconds;
  const double framesRun = frame > 0 ? static_cast<double>(frame) : 1.0;
  const double rendererMs = rendererNanoseconds / 1e6;
  report.rendererMsPerFrame = rendererMs / framesRun;
  report.controlsMsPerFrame = std::max(0.0, Milliseconds(inControls) - rendererMs) / framesRun;
  report.layoutMsPerFrame = Milliseconds(inLayout) / framesRun;
  report.controlsShare =
      report.seconds > 0 ? report.controlsMsPerFrame * frame / (report.seconds * 1000) : 0;

  for (std::size_t i = 0; i < hosts.size(); ++i) {
    HostReport host;
    host.index = static_cast<int>(i) + 1;
    host.id = hosts[i]->Handle();
    host.rect = Compositor::DeviceRect(*hosts[i], options.scale);
    std::int32_t type;
    std::tie(host.presenter, type) = PresenterOf(*hosts[i]);
    if (hosts[i]->Children().Count() > 0) {
      if (platform::wpf::D3DImage* image = FindImage(hosts[i]->Children()[0])) {
        host.framesComposed = image->GetStats().presents;
        host.surfacesAttached = image->GetStats().backBufferChanges;
      }
    }
    report.hosts.push_back(host);
  }
  report.memoryPressureAtEnd = platform::runtime::testing::MemoryPressureTotal();

  // Shut-down: unload the hosts, drop them and let the collector finalise the presenters, whose
  // clean-up deregisters them and so stops their renderers.
  view.reset();
  grid->Children().Clear();
  hosts.clear();
  window->Close();
  window.reset();
  grid.reset();
  platform::d3d9::ObjectLedger& ledger = platform::d3d9::ObjectLedger::Instance();
  for (int round = 0; round < kShutdownRounds; ++round) {
    dispatcher.ProcessQueue();
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
    if (renderer::Registrations::ActiveCount() == 0 && ledger.LiveCount() == 0 &&
        dispatcher.PendingCount() == 0)
      break;
  }
  report.registrationsLeft = renderer::Registrations::ActiveCount();
  report.renderersRunning = engine.RunningCount();
  const std::vector<renderer::ControlStats> engineStats = engine.Stats();
  engine.Stop();
  report.ledgerLive = ledger.LiveCount();
  report.ledgerViolations = ledger.ViolationCount();
  report.memoryPressureAfterShutdown = platform::runtime::testing::MemoryPressureTotal();
  report.shutdownClean = report.registrationsLeft == 0 && report.renderersRunning == 0 &&
                         report.ledgerLive == 0 && report.ledgerViolations == 0;

  for (HostReport& host : report.hosts) {
    const std::int32_t type = host.presenter == "DX9Ex"     ? kDX9ExControlType
                              : host.presenter == "DXVA-HD" ? kDXVAControlType
                                                            : 0;
    for (const renderer::ControlStats& stats : engineStats) {
      if (stats.controlType == type && static_cast<std::intptr_t>(stats.controlId) == host.id) {
        host.engine = stats;
        host.hasEngineStats = true;
      }
    }
  }
  report.errorLines = log.ErrorLines();

  PrintReport(options, report, out);
  if (report.exitCode == 0 && !report.shutdownClean)
    fail("the shut-down left registrations, renderers or surfaces behind");
  return report;
}

int PlayerMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParseResult parsed = ParseOptions(args);
  if (parsed.help) {
    out << Usage();
    return 0;
  }
  if (!parsed.options) {
    err << "orvex-player: " << parsed.error << "\n"
        << "try 'orvex-player --help'\n";
    return 2;
  }
  const PlayerOptions& options = *parsed.options;
  if (options.window && !LiveView::Available()) {
    err << "orvex-player: --window: this build has no window support (SDL2 was not found)\n";
    return 2;
  }
  out << "orvex-player: " << options.hosts << " hosts, mode " << ModeName(options.mode)
      << ", adapter " << AdapterName(options.adapter) << ", scale " << options.scale << ", "
      << options.size.width << "x" << options.size.height << " units, " << options.fps
      << " frames/s\n";
  try {
    const PlayerReport report = RunPlayer(options, out);
    if (report.exitCode != 0)
      err << "orvex-player: " << report.failure << "\n";
    return report.exitCode;
  } catch (const std::exception& e) {
    err << "orvex-player: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace player
