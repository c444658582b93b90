#include "examples/player/Player.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "examples/player/Compositor.h"
#include "examples/player/CpuPlacement.h"
#include "examples/player/DeviceLoss.h"
#include "examples/player/Direct3DLedger.h"
#include "examples/player/HostWatch.h"
#include "examples/player/JsonReport.h"
#include "examples/player/LiveView.h"
#include "examples/player/PlayerLog.h"
#include "examples/player/PngFile.h"
#include "examples/player/RunControl.h"
#include "examples/player/TileLabel.h"
#include "orvex/DX9VideoControl.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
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
// The live window is refreshed at most this often: a person sees no more, and composing every
// host's front buffer at 240 frames/s would cost the UI thread more than the controls do.
constexpr auto kWindowInterval = std::chrono::microseconds(16667);
constexpr auto kLabelInterval = std::chrono::milliseconds(500);
// A run below this share of its target rate is reported as below target.
constexpr double kOnTarget = 0.98;
constexpr double kBytesPerMB = 1024.0 * 1024.0;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The frame clock's last handler, subscribed after every host: the moment it runs ends the
// controls' handlers, and what the frame clock does after it is its hand-over of the dirty
// images to the render thread. One clock read a frame.
class HandlersEnd : public platform::runtime::Object {
 public:
  void onRendering(platform::runtime::Object*, const platform::wpf::EventArgs&) {
    at = Clock::now();
  }
  Clock::time_point at{};
};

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

platform::wpf::D3DImage* ImageOf(DX9VideoControl& host) {
  return host.Children().Count() > 0 ? FindImage(host.Children()[0]) : nullptr;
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

std::uint64_t RendererNanoseconds(const renderer::SampleEngine& engine) {
  std::uint64_t total = 0;
  for (const renderer::ControlStats& stats : engine.Stats())
    total += stats.renderNanoseconds;
  return total;
}

std::string Percent(double share) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(share < 0.1 ? 2 : 1) << share * 100 << " %";
  return text.str();
}

void PrintReport(const PlayerOptions& options, const PlayerReport& report, std::ostream& out) {
  out << std::fixed << std::setprecision(2);
  if (report.interrupted)
    out << "stopped by Ctrl-C after " << report.seconds << " s\n";
  if (report.measuredSeconds > 0) {
    out << "rate: " << report.achievedFps << " frames/s (target " << std::setprecision(0)
        << report.targetFps << ") over " << std::setprecision(2) << report.measuredSeconds << " s; "
        << report.frames << " frames, the first " << report.warmUpFrames
        << " left out as warm-up\n";
  } else {
    out << "rate: not measured: the run ended within its warm-up of " << report.warmUpFrames
        << " frames\n";
  }
  if (report.belowTarget) {
    out << "BELOW TARGET: " << report.achievedFps << " frames/s is "
        << Percent(report.achievedFps / report.targetFps) << " of the target "
        << std::setprecision(0) << report.targetFps << "\n"
        << std::setprecision(2);
  }
  const Percentiles& work = report.frameWorkMs;
  out << std::setprecision(3) << "frame work ms: p50 " << work.p50 << "  p95 " << work.p95
      << "  p99 " << work.p99 << "  max " << work.max << "; budget " << report.budgetMs << ", late "
      << report.lateFrames << "\n";
  out << "UI thread: busy " << Percent(report.busyShare) << "; our controls "
      << Percent(report.controlsShare) << " (handlers and queued work "
      << Percent(report.handlersShare) << ", hand-over " << Percent(report.handOverShare) << "),\n"
      << "  renderFrame " << Percent(report.rendererShare) << ", layout "
      << Percent(report.layoutShare) << ", composition wait " << Percent(report.composeWaitShare)
      << ", stamp read-back " << Percent(report.readBackShare) << ", window "
      << Percent(report.windowShare) << "\n";
  out << std::setprecision(1) << "render thread: busy " << Percent(report.renderThread.busyShare)
      << ", " << report.renderThread.passesPerSecond << " passes/s, "
      << report.renderThread.copiesPerSecond << " image copies/s\n";

  out << "host kind      id strm src/s shown/s repeats skipped    latency ms p50   p95   max "
         "errors\n";
  for (const HostReport& host : report.hosts) {
    out << std::setw(4) << host.index << " " << std::left << std::setw(8) << host.presenter
        << std::right << std::setw(3) << host.id << std::setw(5) << host.engine.stream
        << std::setprecision(1) << std::setw(6) << host.engine.framesPerSecond << std::setw(8)
        << host.shownPerSecond << std::setw(8) << host.repeats << std::setw(8) << host.skipped
        << std::setw(18) << host.latencyMs.p50 << std::setw(6) << host.latencyMs.p95 << std::setw(6)
        << host.latencyMs.max << std::setw(7) << host.errorLines << "\n";
  }
  out << std::setprecision(1) << "memory pressure: " << report.memoryPressureAtEnd / kBytesPerMB
      << " MB at the end of the run, " << report.memoryPressureAfterShutdown / kBytesPerMB
      << " MB after shut-down\n";
  out << "log lines:";
  if (report.logLinesByLevel.empty())
    out << " none";
  for (const auto& [level, count] : report.logLinesByLevel)
    out << " " << LevelName(level) << " " << count;
  out << "\n";
  out << "shut-down: " << report.registrationsLeft << " registrations left, "
      << report.renderersRunning << " renderers running; ";
  if (report.ledgerKept) {
    out << "surface ledger "
        << (report.ledgerLive == 0 && report.ledgerViolations == 0 ? "balanced" : "NOT balanced")
        << " (" << report.ledgerLive << " live, " << report.ledgerViolations << " violations)";
  } else {
    out << "no surface ledger (real Direct3D)";
  }
  out << (report.shutdownClean ? "" : " - NOT CLEAN") << "\n";
  if (!report.errorLines.empty()) {
    out << report.errorLines.size() << " error lines:\n";
    for (std::size_t i = 0; i < report.errorLines.size() && i < 20; ++i)
      out << "  " << report.errorLines[i].substr(0, 96) << "\n";
  }
  if (options.window)
    out << "window: " << report.windowFrames << " pictures shown\n";
  if (!report.snapshotPath.empty()) {
    out << "snapshot: " << report.snapshotPath << " (" << report.picture.width << "x"
        << report.picture.height << ")\n";
  }
  if (!report.jsonPath.empty())
    out << "json: " << report.jsonPath << "\n";
}

// The frames left out of every measured figure: the first fifth, at most half a second's worth.
std::uint64_t WarmUpFrames(const PlayerOptions& options) {
  const double expected =
      options.frames ? static_cast<double>(*options.frames) : options.seconds * options.fps;
  return static_cast<std::uint64_t>(std::min(expected / 5, options.fps / 2));
}

}  // namespace

std::string LevelName(std::int32_t level) {
  switch (level) {
    case 2:
      return "error";
    case 4:
      return "warning";
    case 2048:
      return "info";
    default:
      return "level-" + std::to_string(level);
  }
}

PlayerReport RunPlayer(const PlayerOptions& options, std::ostream& out) {
  PlayerReport report;
  report.targetFps = options.fps;
  auto fail = [&](std::string why) {
    report.exitCode = kExitFailed;
    report.failure = std::move(why);
  };

  // Everything that can fail before the run fails now, with nothing run and nothing reported.
  std::string error;
  for (const std::string* path : {&options.snapshot, &options.jsonPath, &options.logPath}) {
    if (!path->empty() && !RunControl::CheckWritable(*path, error)) {
      fail(error);
      return report;
    }
  }
  PlayerLog log;
  if (!options.logPath.empty() && !log.OpenFile(options.logPath, error)) {
    fail(error);
    return report;
  }
  if (!Direct3DLedger::UseAdapter(options.adapter, error)) {
    fail(error);
    return report;
  }
  if (options.loseDeviceEvery && !Direct3DLedger::Kept()) {
    fail(
        "--lose-device-every: this build's Direct3D is the machine's, whose devices cannot be "
        "removed on request");
    return report;
  }
  std::unique_ptr<LiveView> view;
  if (options.window) {
    view =
        LiveView::Open(static_cast<int>(std::lround(options.size.width * options.scale)),
                       static_cast<int>(std::lround(options.size.height * options.scale)), error);
    if (!view) {
      fail(error);
      return report;
    }
  }

  out << "orvex-player: " << options.hosts << " hosts, mode " << ModeName(options.mode)
      << ", adapter " << AdapterName(options.adapter) << ", scale " << options.scale << ", "
      << options.size.width << "x" << options.size.height << " units, " << options.fps
      << " frames/s\n";

  // Before the engine, the render thread or the finaliser start: they inherit the CPUs.
  CpuPlacement placement(options.uiCpu);
  report.threads = placement.Description();
  out << "threads: " << report.threads << "\n";

  Direct3DLedger::StopRecording();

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

  Ref<HandlersEnd> handlersEnd = New<HandlersEnd>();
  const platform::wpf::EventHandler handlersEndHandler =
      platform::wpf::EventHandler::Bind<&HandlersEnd::onRendering>(handlersEnd.get());
  platform::wpf::CompositionTarget::Rendering.Add(handlersEndHandler);

  const std::uint64_t warmUpFrames = WarmUpFrames(options);
  const std::size_t expectedFrames = static_cast<std::size_t>(
      options.frames ? static_cast<double>(*options.frames) : options.seconds * options.fps);
  std::vector<HostWatch> watches(hosts.size(), HostWatch(expectedFrames));
  std::vector<platform::wpf::D3DImage*> images(hosts.size(), nullptr);
  std::vector<double> frameWorkMs;
  frameWorkMs.reserve(expectedFrames + 16);
  std::vector<std::string> labels(hosts.size());
  std::vector<std::uint64_t> labelCounts(hosts.size(), 0);

  const bool showProgress = options.progress && &out == &std::cout && isatty(STDOUT_FILENO) == 1;
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.fps));
  const auto runTime =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  // Measured after the warm-up.
  Clock::duration inLayout{};
  Clock::duration inReadBack{};
  Clock::duration inWindow{};
  Clock::duration inFrameWork{};
  Clock::duration inControls{};     // queued work and frame handlers, renderFrame included
  Clock::duration inHandOver{};     // the frame clock after its handlers
  Clock::duration inComposeWait{};  // the player waiting for the render thread's copies
  std::uint64_t rendererAtWarmUp = 0;
  platform::wpf::CompositionThread::Stats renderThreadAtWarmUp;
  Clock::time_point measureStart{};

  std::optional<DeviceLoss> deviceLoss;
  if (options.loseDeviceEvery) {
    deviceLoss.emplace(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(*options.loseDeviceEvery)));
  }

  RunControl control;
  out << "running; Ctrl-C stops the run and still reports" << std::endl;
  bool resized = false;
  const auto start = Clock::now();
  auto next = start;
  auto lastProgress = start;
  auto lastCollection = start;
  auto lastWindow = start - kWindowInterval;
  auto lastLabels = start;
  std::uint64_t frame = 0;
  while (true) {
    if (control.StopRequested()) {
      report.interrupted = true;
      break;
    }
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
    const bool measure = frame >= warmUpFrames;
    if (frame == warmUpFrames) {
      // Every thread of the run has started by now.
      placement.Settle();
      out << "measuring; the first " << warmUpFrames << " frames were the warm-up" << std::endl;
      measureStart = Clock::now();
      rendererAtWarmUp = RendererNanoseconds(engine);
      renderThreadAtWarmUp = platform::wpf::CompositionThread::GetStats();
    }

    // The frame work: what a composition frame costs the UI thread. The frame clock raises
    // Rendering and then hands the images unlocked dirty to the render thread, which copies
    // their back buffers off the UI thread.
    if (deviceLoss)
      deviceLoss->BeforeFrame(Clock::now(), hosts);
    const auto t0 = Clock::now();
    dispatcher.ProcessQueue();
    const auto t1 = Clock::now();
    window->UpdateLayout();
    const auto t2 = Clock::now();
    platform::wpf::FrameClock::Tick();
    const auto t3 = Clock::now();
    ++frame;
    if (measure) {
      frameWorkMs.push_back(std::chrono::duration<double, std::milli>(t3 - t0).count());
      inFrameWork += t3 - t0;
      inLayout += t2 - t1;
      inControls += (t1 - t0) + (t3 - t2);
      inHandOver += t3 - std::clamp(handlersEnd->at, t2, t3);
    }

    bool closeRequested = false;
    if (view && t3 - lastWindow >= kWindowInterval) {
      if (t3 - lastLabels >= kLabelInterval || labels[0].empty()) {
        const double elapsed = Seconds(t3 - lastLabels);
        for (std::size_t i = 0; i < hosts.size(); ++i) {
          const std::uint64_t shown = watches[i].NewImagesEver();
          const double rate = elapsed > 0 ? (shown - labelCounts[i]) / elapsed : 0;
          labels[i] = TileLabel::Text(PresenterOf(*hosts[i]).first, rate);
          labelCounts[i] = shown;
        }
        lastLabels = t3;
      }
      Framebuffer picture = Compositor::Compose(*window);
      for (std::size_t i = 0; i < hosts.size(); ++i)
        TileLabel::Draw(picture, Compositor::DeviceRect(*hosts[i], options.scale), labels[i]);
      view->Show(picture);
      ++report.windowFrames;
      lastWindow = t3;
      if (measure)
        inWindow += Clock::now() - t3;
      closeRequested = view->CloseRequested();
    }
    if (showProgress && t3 - lastProgress >= std::chrono::milliseconds(250)) {
      const double elapsed = Seconds(t3 - start);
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

    // What each host shows now. The render thread has usually composed the frame while the UI
    // thread slept. Waiting right after the frame clock instead would leave the UI thread idle
    // and its caches cold for the next frame's work: a cost that an application's UI thread,
    // which never waits for composition, does not pay.
    const auto w0 = Clock::now();
    platform::wpf::CompositionThread::WaitForComposition();
    const auto w1 = Clock::now();
    // The frame's images were shown when the render thread's latest pass ended.
    const std::int64_t shownAt =
        platform::wpf::CompositionThread::GetStats().lastPassEndNanoseconds;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      if (images[i] == nullptr)
        images[i] = ImageOf(*hosts[i]);
      watches[i].Observe(images[i], shownAt, measure);
    }
    if (measure) {
      inComposeWait += w1 - w0;
      inReadBack += Clock::now() - w1;
    }
    if (closeRequested)
      break;
  }
  const auto end = Clock::now();
  if (showProgress)
    out << "\n";
  if (deviceLoss) {
    deviceLoss->End();
    std::uint64_t recovered = 0;
    for (const renderer::ControlStats& stats : engine.Stats())
      recovered += stats.devicesLost;
    out << deviceLoss->Summary(recovered) << "\n";
  }

  report.frames = frame;
  report.warmUpFrames = std::min<std::uint64_t>(warmUpFrames, frame);
  report.seconds = Seconds(end - start);
  const std::uint64_t measuredFrames = frame > warmUpFrames ? frame - warmUpFrames : 0;
  report.measuredSeconds = measuredFrames > 0 ? Seconds(end - measureStart) : 0;
  report.achievedFps = report.measuredSeconds > 0 ? measuredFrames / report.measuredSeconds : 0;
  // A run that ended within its warm-up measured no rate, and so cannot be said to miss it.
  report.belowTarget = measuredFrames > 0 && report.achievedFps < kOnTarget * options.fps;
  report.budgetMs = 1000.0 / options.fps;
  report.lateFrames = static_cast<std::uint64_t>(std::count_if(
      frameWorkMs.begin(), frameWorkMs.end(), [&](double ms) { return ms > report.budgetMs; }));
  report.frameWorkMs = Percentiles::Of(frameWorkMs);

  // The UI thread's time, split. The renderer times its own renderFrame, which the frame
  // handlers call.
  const double wall = report.measuredSeconds > 0 ? report.measuredSeconds : 1;
  const double rendererSeconds = (RendererNanoseconds(engine) - rendererAtWarmUp) / 1e9;
  const double frameWorkSeconds = Seconds(inFrameWork);
  const double layoutSeconds = Seconds(inLayout);
  const double controlsSeconds = std::max(0.0, Seconds(inControls) - rendererSeconds);
  report.busyShare =
      (frameWorkSeconds + Seconds(inComposeWait) + Seconds(inReadBack) + Seconds(inWindow)) / wall;
  report.controlsShare = controlsSeconds / wall;
  report.handOverShare = std::min(Seconds(inHandOver), controlsSeconds) / wall;
  report.handlersShare = report.controlsShare - report.handOverShare;
  report.rendererShare = rendererSeconds / wall;
  report.composeWaitShare = Seconds(inComposeWait) / wall;
  report.layoutShare = layoutSeconds / wall;
  report.readBackShare = Seconds(inReadBack) / wall;
  report.windowShare = Seconds(inWindow) / wall;
  report.controlsMsPerFrame = measuredFrames > 0 ? controlsSeconds * 1000 / measuredFrames : 0;
  // The render thread's side, over the same span.
  if (measuredFrames > 0) {
    const platform::wpf::CompositionThread::Stats renderThread =
        platform::wpf::CompositionThread::GetStats();
    report.renderThread.passesPerSecond =
        (renderThread.passes - renderThreadAtWarmUp.passes) / report.measuredSeconds;
    report.renderThread.copiesPerSecond =
        (renderThread.imagesComposed - renderThreadAtWarmUp.imagesComposed) /
        report.measuredSeconds;
    report.renderThread.busyShare =
        (renderThread.composeNanoseconds - renderThreadAtWarmUp.composeNanoseconds) / 1e9 / wall;
  }

  report.picture = Compositor::Compose(*window);
  if (view) {
    Framebuffer shown = report.picture;
    for (std::size_t i = 0; i < hosts.size(); ++i)
      TileLabel::Draw(shown, Compositor::DeviceRect(*hosts[i], options.scale), labels[i]);
    view->Show(shown);
    report.windowShown = std::move(shown);
    report.windowReadBack = view->ReadBack();
  }
  if (!options.snapshot.empty()) {
    if (PngFile::Write(options.snapshot, report.picture, error))
      report.snapshotPath = options.snapshot;
    else
      fail(error);
  }

  for (std::size_t i = 0; i < hosts.size(); ++i) {
    HostReport host;
    host.index = static_cast<int>(i) + 1;
    host.id = hosts[i]->Handle();
    host.rect = Compositor::DeviceRect(*hosts[i], options.scale);
    host.presenter = PresenterOf(*hosts[i]).first;
    if (images[i] != nullptr) {
      host.framesComposed = images[i]->GetStats().presents;
      host.surfacesAttached = images[i]->GetStats().backBufferChanges;
    }
    HostWatch& watch = watches[i];
    host.newImages = watch.NewImages();
    host.repeats = watch.Repeats();
    host.skipped = watch.Skipped();
    host.unstamped = watch.Unstamped();
    host.shownPerSecond = report.measuredSeconds > 0 ? host.newImages / report.measuredSeconds : 0;
    host.latencyMs = Percentiles::Of(watch.LatenciesMs());
    report.hosts.push_back(host);
  }
  report.memoryPressureAtEnd = platform::runtime::testing::MemoryPressureTotal();

  // Shut-down: unload the hosts, drop them and let the collector finalise the presenters, whose
  // clean-up deregisters them and so stops their renderers.
  view.reset();
  images.clear();
  platform::wpf::CompositionTarget::Rendering.Remove(handlersEndHandler);
  grid->Children().Clear();
  hosts.clear();
  window->Close();
  window.reset();
  grid.reset();
  for (int round = 0; round < kShutdownRounds; ++round) {
    dispatcher.ProcessQueue();
    // Images marked or still queued for composition are held by the render thread's lists
    // until it has composed them; composing now lets them go with their surfaces.
    platform::wpf::CompositionThread::ComposeNow();
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
    if (renderer::Registrations::ActiveCount() == 0 && Direct3DLedger::LiveCount() == 0 &&
        dispatcher.PendingCount() == 0)
      break;
  }
  report.registrationsLeft = renderer::Registrations::ActiveCount();
  report.renderersRunning = engine.RunningCount();
  const std::vector<renderer::ControlStats> engineStats = engine.Stats();
  engine.Stop();
  report.ledgerKept = Direct3DLedger::Kept();
  report.ledgerLive = Direct3DLedger::LiveCount();
  report.ledgerViolations = Direct3DLedger::ViolationCount();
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
        host.errorLines = stats.LogLines(2) + stats.LogLines(4);
      }
    }
  }
  report.errorLines = log.ErrorLines();
  report.logLinesByLevel = log.CountsByLevel();

  if (report.exitCode == 0 && !report.shutdownClean)
    fail("the shut-down left registrations, renderers or surfaces behind");
  if (report.exitCode == 0 && options.minFps && report.achievedFps < *options.minFps) {
    report.exitCode = kExitBelowMinFps;
    std::ostringstream why;
    why << std::fixed << std::setprecision(2);
    if (report.measuredSeconds > 0)
      why << "the measured rate " << report.achievedFps << " frames/s is below --min-fps ";
    else
      why << "no rate was measured (the run ended within its warm-up) for --min-fps ";
    why << *options.minFps;
    report.failure = why.str();
  }
  if (!options.jsonPath.empty()) {
    if (JsonReport::Write(options.jsonPath, options, report, error))
      report.jsonPath = options.jsonPath;
    else if (report.exitCode == 0)
      fail(error);
  }
  PrintReport(options, report, out);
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
    return kExitBadArguments;
  }
  const PlayerOptions& options = *parsed.options;
  if (options.window && !LiveView::Available()) {
    err << "orvex-player: --window: this build has no window support (SDL2 was not found)\n";
    return kExitBadArguments;
  }
  try {
    const PlayerReport report = RunPlayer(options, out);
    if (report.exitCode != 0)
      err << "orvex-player: " << report.failure << "\n";
    return report.exitCode;
  } catch (const std::exception& e) {
    err << "orvex-player: " << e.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace player
