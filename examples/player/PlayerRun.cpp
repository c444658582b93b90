#include "examples/player/PlayerRun.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <sstream>
#include <thread>

#include "examples/player/Compositor.h"
#include "examples/player/CpuPlacement.h"
#include "examples/player/Direct3DLedger.h"
#include "examples/player/LiveView.h"
#include "examples/player/PlayerLog.h"
#include "examples/player/RunControl.h"
#include "examples/player/TileLabel.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Viewbox.h"
#include "renderer/Registrations.h"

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
constexpr auto kProgressInterval = std::chrono::milliseconds(250);
// The warm-up's bound in time, whatever the frames cost meanwhile (a window's first ones do).
constexpr auto kWarmUpBound = std::chrono::milliseconds(500);
constexpr auto kHostSecond = std::chrono::seconds(1);
// A run below this share of its target rate is reported as below target.
constexpr double kOnTarget = 0.98;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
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

std::int32_t ControlTypeOf(const std::string& presenter) {
  return presenter == "DX9Ex" ? kDX9ExControlType : presenter == "DXVA-HD" ? kDXVAControlType : 0;
}

// The frames expected of the run, from its frames or its time.
double ExpectedFrames(const PlayerOptions& options) {
  return options.frames ? static_cast<double>(*options.frames) : options.seconds * options.fps;
}

}  // namespace

PlayerRun::PlayerRun(const PlayerOptions& options, int repetition, LiveView* view, PlayerLog& log,
                     CpuPlacement& placement, const RunControl& control, std::ostream& out)
    : options_(options),
      view_(view),
      log_(log),
      placement_(placement),
      control_(control),
      out_(out) {
  report_.repetition = repetition;
  report_.targetFps = options.fps;
  report_.budgetMs = 1000.0 / options.fps;
  // The warm-up: the first fifth of the frames, at most half a second's worth.
  warmUpFrames_ =
      static_cast<std::uint64_t>(std::min(ExpectedFrames(options) / 5, options.fps / 2));
  showProgress_ = options.progress && &out == &std::cout && isatty(STDOUT_FILENO) == 1;
}

PlayerRun::~PlayerRun() = default;

void PlayerRun::BuildScene() {
  renderer::SampleEngine::Options engineOptions;
  engineOptions.logSink = [this](const renderer::EngineLogLine& line) { log_.Write(line); };
  engine_ = std::make_unique<renderer::SampleEngine>(std::move(engineOptions));
  engine_->Start();

  dispatcher_ = &platform::wpf::Dispatcher::CurrentDispatcher();
  window_ = New<platform::wpf::Window>();
  grid_ = New<platform::wpf::Canvas>();
  window_->SetWidth(options_.size.width);
  window_->SetHeight(options_.size.height);
  window_->SetDeviceScale(options_.scale);
  window_->SetContent(grid_);
  window_->Show();
  window_->UpdateLayout();

  // One host at a time, so that a mode set between two loads reaches the next host only.
  if (options_.mode == VideoMode::kAuto)
    DX9VideoControl::SetMode(DX9VideoControl::kAutoMode);
  for (int i = 0; i < options_.hosts; ++i) {
    if (options_.mode != VideoMode::kAuto)
      DX9VideoControl::SetMode(ModeForHost(options_.mode, i));
    hosts_.push_back(New<DX9VideoControl>());
    PlaceHosts(*window_, hosts_, options_.hosts);
    grid_->Children().Add(hosts_.back());
    window_->UpdateLayout();
    dispatcher_->ProcessQueue();
  }

  // The platform may raise Rendering twice for one frame; the option makes it do so at random.
  platform::wpf::FrameClock::RepeatFramesAtRandom(options_.doubleRendering, 0x5EED);
  handlersEnd_ = New<HandlersEnd>();
  handlersEndHandler_ =
      platform::wpf::EventHandler::Bind<&HandlersEnd::onRendering>(handlersEnd_.get());
  platform::wpf::CompositionTarget::Rendering.Add(handlersEndHandler_);

  const auto expected = static_cast<std::size_t>(ExpectedFrames(options_));
  watches_.assign(hosts_.size(), HostWatch(expected));
  images_.assign(hosts_.size(), nullptr);
  frameWorkMs_.reserve(expected + 16);
  report_.frameSamples.reserve(options_.csvPath.empty() ? 0 : expected + 16);
  labels_.assign(hosts_.size(), std::string());
  labelCounts_.assign(hosts_.size(), 0);
}

void PlayerRun::Say(const std::string& line) {
  if (progressOnLine_) {
    out_ << "\r\x1b[K";  // the progress line gives its line back
    progressOnLine_ = false;
  }
  out_ << line << std::endl;
}

void PlayerRun::StartMeasuring(Clock::time_point now) {
  // Every thread of the run has started by now.
  placement_.Settle();
  measuring_ = true;
  report_.warmUpFrames = frame_;
  Say("measuring; the first " + std::to_string(frame_) + " frames were the warm-up");
  timers_.start = Clock::now();
  timers_.rendererNanosecondsAtStart = engine_->RenderNanoseconds();
  rendererBefore_ = timers_.rendererNanosecondsAtStart;
  timers_.renderThreadAtStart = platform::wpf::CompositionThread::GetStats();
  nextSecond_ = now + kHostSecond;
}

PlayerRun::Clock::time_point PlayerRun::FrameWork(bool measure) {
  // What a composition frame costs the UI thread. The frame clock raises Rendering and then
  // hands the images unlocked dirty to the render thread, which copies their back buffers off
  // the UI thread.
  const auto t0 = Clock::now();
  dispatcher_->ProcessQueue();
  const auto t1 = Clock::now();
  window_->UpdateLayout();
  const auto t2 = Clock::now();
  platform::wpf::FrameClock::Tick();
  const auto t3 = Clock::now();
  if (!measure)
    return t3;
  const Clock::duration handOver = t3 - std::clamp(handlersEnd_->at, t2, t3);
  frameWorkMs_.push_back(Milliseconds(t3 - t0));
  timers_.frameWork += t3 - t0;
  timers_.layout += t2 - t1;
  timers_.controls += (t1 - t0) + (t3 - t2);
  timers_.handOver += handOver;
  if (!options_.csvPath.empty()) {
    // renderFrame runs inside the frame handlers: what the renderers timed since the last
    // frame is this frame's.
    const std::uint64_t renderer = engine_->RenderNanoseconds();
    const double renderFrameMs = static_cast<double>(renderer - rendererBefore_) / 1e6;
    rendererBefore_ = renderer;
    FrameSample sample;
    sample.index = frame_;
    sample.startSeconds = Seconds(t0 - start_);
    sample.workMs = Milliseconds(t3 - t0);
    sample.renderFrameMs = renderFrameMs;
    sample.handOverMs = Milliseconds(handOver);
    sample.handlersMs =
        std::max(0.0, Milliseconds((t1 - t0) + (t3 - t2) - handOver) - renderFrameMs);
    sample.late = sample.workMs > report_.budgetMs;
    report_.frameSamples.push_back(sample);
  }
  return t3;
}

void PlayerRun::ShowWindow(Clock::time_point now, bool measure) {
  if (now - lastLabels_ >= kLabelInterval || labels_[0].empty()) {
    const double elapsed = Seconds(now - lastLabels_);
    for (std::size_t i = 0; i < hosts_.size(); ++i) {
      const std::uint64_t shown = watches_[i].NewImagesEver();
      const double rate = elapsed > 0 ? (shown - labelCounts_[i]) / elapsed : 0;
      labels_[i] = TileLabel::Text(static_cast<int>(i) + 1, PresenterOf(*hosts_[i]).first, rate);
      labelCounts_[i] = shown;
    }
    lastLabels_ = now;
  }
  // The render thread may still be copying this frame's images: the window shows what it has,
  // and the UI thread goes on meanwhile (WatchHosts waits for the frame's images later).
  Compositor::ComposeCurrent(*window_, livePicture_);
  for (std::size_t i = 0; i < hosts_.size(); ++i)
    TileLabel::Draw(livePicture_, Compositor::DeviceRect(*hosts_[i], options_.scale), labels_[i]);
  view_->Show(livePicture_);
  ++report_.windowFrames;
  lastWindow_ = now;
  if (measure)
    timers_.window += Clock::now() - now;
}

void PlayerRun::ShowProgress(Clock::time_point now) {
  const double elapsed = Seconds(now - start_);
  out_ << "\rframe " << frame_ << "  " << std::fixed << std::setprecision(1) << elapsed << " s  "
       << frame_ / elapsed << " frames/s   " << std::flush;
  progressOnLine_ = true;
  lastProgress_ = now;
}

void PlayerRun::WatchHosts(bool measure) {
  // What each host shows now. The render thread has usually composed the frame while the UI
  // thread slept. Waiting right after the frame clock instead would leave the UI thread idle and
  // its caches cold for the next frame's work: a cost that an application's UI thread, which
  // never waits for composition, does not pay.
  const auto w0 = Clock::now();
  platform::wpf::CompositionThread::WaitForComposition();
  const auto w1 = Clock::now();
  // The frame's images were shown when the render thread's latest pass ended.
  const std::int64_t shownAt = platform::wpf::CompositionThread::GetStats().lastPassEndNanoseconds;
  for (std::size_t i = 0; i < hosts_.size(); ++i) {
    if (images_[i] == nullptr)
      images_[i] = ImageOf(*hosts_[i]);
    watches_[i].Observe(images_[i], shownAt, measure);
  }
  if (measure) {
    timers_.composeWait += w1 - w0;
    timers_.readBack += Clock::now() - w1;
    if (w1 >= nextSecond_) {
      for (HostWatch& watch : watches_)
        watch.EndSecond();
      nextSecond_ += kHostSecond;
    }
  }
}

void PlayerRun::RunFrames() {
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / options_.fps));
  const auto runTime =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.seconds));
  const auto frames = static_cast<std::uint64_t>(options_.frames.value_or(0));
  if (options_.loseDeviceEvery) {
    deviceLoss_.emplace(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(*options_.loseDeviceEvery)));
  }
  Say("running; Ctrl-C stops the run and still reports");
  bool resized = false;
  start_ = Clock::now();
  auto next = start_;
  lastProgress_ = start_;
  lastCollection_ = start_;
  lastWindow_ = start_ - kWindowInterval;
  lastLabels_ = start_;
  while (true) {
    if (control_.StopRequested()) {
      report_.interrupted = true;
      report_.stopCause = control_.StopCause();
      break;
    }
    const auto now = Clock::now();
    if (options_.frames ? frame_ >= frames : now - start_ >= runTime)
      break;
    const bool halfway = options_.frames ? frame_ >= frames / 2 : now - start_ >= runTime / 2;
    if (options_.resize && !resized && halfway) {
      window_->SetWidth(options_.resize->width);
      window_->SetHeight(options_.resize->height);
      PlaceHosts(*window_, hosts_, options_.hosts);
      resized = true;
    }
    if (!measuring_ && (frame_ >= warmUpFrames_ || now - start_ >= kWarmUpBound))
      StartMeasuring(now);

    if (deviceLoss_)
      deviceLoss_->BeforeFrame(Clock::now(), hosts_);
    const auto t3 = FrameWork(measuring_);
    ++frame_;
    bool closeRequested = false;
    if (view_ != nullptr && t3 - lastWindow_ >= kWindowInterval) {
      ShowWindow(t3, measuring_);
      closeRequested = view_->CloseRequested();
    }
    if (showProgress_ && t3 - lastProgress_ >= kProgressInterval)
      ShowProgress(t3);
    if (t3 - lastCollection_ >= kCollectionInterval) {
      platform::runtime::GC::Collect();
      lastCollection_ = t3;
    }

    next += period;
    const auto after = Clock::now();
    if (next + period < after)
      next = after;  // fell behind: keep the pace rather than burst to catch up
    std::this_thread::sleep_until(next);

    WatchHosts(measuring_);
    if (closeRequested)
      break;
  }
  end_ = Clock::now();
  if (progressOnLine_) {
    out_ << "\n";
    progressOnLine_ = false;
  }
  if (!measuring_)
    report_.warmUpFrames = frame_;
  if (deviceLoss_) {
    deviceLoss_->End();
    std::uint64_t recovered = 0;
    for (const renderer::ControlStats& stats : engine_->Stats())
      recovered += stats.devicesLost;
    Say(deviceLoss_->Summary(recovered));
  }
}

void PlayerRun::Measure() {
  PlayerReport& report = report_;
  report.frames = frame_;
  report.seconds = Seconds(end_ - start_);
  const std::uint64_t measuredFrames = frame_ - report.warmUpFrames;
  report.measuredSeconds = measuredFrames > 0 ? Seconds(end_ - timers_.start) : 0;
  report.achievedFps = report.measuredSeconds > 0 ? measuredFrames / report.measuredSeconds : 0;
  // A run that ended within its warm-up measured no rate, and so cannot be said to miss it.
  report.belowTarget = measuredFrames > 0 && report.achievedFps < kOnTarget * options_.fps;
  report.lateFrames = static_cast<std::uint64_t>(std::count_if(
      frameWorkMs_.begin(), frameWorkMs_.end(), [&](double ms) { return ms > report.budgetMs; }));
  report.frameWorkMs = Percentiles::Of(frameWorkMs_);

  // The UI thread's time, split. The renderer times its own renderFrame, which the frame
  // handlers call.
  const double wall = report.measuredSeconds > 0 ? report.measuredSeconds : 1;
  const double rendererSeconds =
      measuring_ ? (engine_->RenderNanoseconds() - timers_.rendererNanosecondsAtStart) / 1e9 : 0;
  const double controlsSeconds = std::max(0.0, Seconds(timers_.controls) - rendererSeconds);
  report.busyShare = (Seconds(timers_.frameWork) + Seconds(timers_.composeWait) +
                      Seconds(timers_.readBack) + Seconds(timers_.window)) /
                     wall;
  report.controlsShare = controlsSeconds / wall;
  report.handOverShare = std::min(Seconds(timers_.handOver), controlsSeconds) / wall;
  report.handlersShare = report.controlsShare - report.handOverShare;
  report.rendererShare = rendererSeconds / wall;
  report.composeWaitShare = Seconds(timers_.composeWait) / wall;
  report.layoutShare = Seconds(timers_.layout) / wall;
  report.readBackShare = Seconds(timers_.readBack) / wall;
  report.windowShare = Seconds(timers_.window) / wall;
  report.controlsMsPerFrame = measuredFrames > 0 ? controlsSeconds * 1000 / measuredFrames : 0;
  // The render thread's side, over the same span.
  if (measuredFrames > 0) {
    const platform::wpf::CompositionThread::Stats renderThread =
        platform::wpf::CompositionThread::GetStats();
    const platform::wpf::CompositionThread::Stats& before = timers_.renderThreadAtStart;
    report.renderThread.passesPerSecond =
        (renderThread.passes - before.passes) / report.measuredSeconds;
    report.renderThread.copiesPerSecond =
        (renderThread.imagesComposed - before.imagesComposed) / report.measuredSeconds;
    report.renderThread.busyShare =
        (renderThread.composeNanoseconds - before.composeNanoseconds) / 1e9 / wall;
  }

  report.picture = Compositor::Compose(*window_);
  if (view_ != nullptr) {
    Framebuffer shown = report.picture;
    for (std::size_t i = 0; i < hosts_.size(); ++i)
      TileLabel::Draw(shown, Compositor::DeviceRect(*hosts_[i], options_.scale), labels_[i]);
    view_->Show(shown);
    report.windowShown = std::move(shown);
    report.windowReadBack = view_->ReadBack();
  }
  MeasureHosts();
  report.memoryPressureAtEnd = platform::runtime::testing::MemoryPressureTotal();
}

void PlayerRun::MeasureHosts() {
  PlayerReport& report = report_;
  HostReport& all = report.allHosts;
  all.index = 0;
  all.presenter = "all";
  std::vector<double> pooled;
  for (std::size_t i = 0; i < hosts_.size(); ++i) {
    HostReport host;
    host.index = static_cast<int>(i) + 1;
    host.id = hosts_[i]->Handle();
    host.rect = Compositor::DeviceRect(*hosts_[i], options_.scale);
    host.presenter = PresenterOf(*hosts_[i]).first;
    if (images_[i] != nullptr) {
      host.framesComposed = images_[i]->GetStats().presents;
      host.surfacesAttached = images_[i]->GetStats().backBufferChanges;
    }
    HostWatch& watch = watches_[i];
    host.newImages = watch.NewImages();
    host.repeats = watch.Repeats();
    host.skipped = watch.Skipped();
    host.unstamped = watch.Unstamped();
    host.shownPerSecond = report.measuredSeconds > 0 ? host.newImages / report.measuredSeconds : 0;
    if (!options_.csvPath.empty()) {
      for (const HostWatch::Second& second : watch.Seconds()) {
        HostSecond row;
        row.host = host.index;
        row.second = static_cast<int>(&second - watch.Seconds().data());
        row.newImages = second.newImages;
        row.repeats = second.repeats;
        std::vector<double> latencies(watch.LatenciesMs().begin() + second.firstLatency,
                                      watch.LatenciesMs().begin() + second.endLatency);
        row.latencyMs = Percentiles::Of(latencies);
        report.hostSeconds.push_back(std::move(row));
      }
    }
    pooled.insert(pooled.end(), watch.LatenciesMs().begin(), watch.LatenciesMs().end());
    host.latencyMs = Percentiles::Of(watch.LatenciesMs());
    all.framesComposed += host.framesComposed;
    all.surfacesAttached += host.surfacesAttached;
    all.newImages += host.newImages;
    all.repeats += host.repeats;
    all.skipped += host.skipped;
    all.unstamped += host.unstamped;
    report.hosts.push_back(host);
  }
  const double count = hosts_.empty() ? 1 : static_cast<double>(hosts_.size());
  all.shownPerSecond =
      report.measuredSeconds > 0 ? all.newImages / report.measuredSeconds / count : 0;
  all.latencyMs = Percentiles::Of(pooled);
}

void PlayerRun::ShutDown() {
  PlayerReport& report = report_;
  // Unload the hosts, drop them and let the collector finalise the presenters, whose clean-up
  // deregisters them and so stops their renderers.
  images_.clear();
  platform::wpf::CompositionTarget::Rendering.Remove(handlersEndHandler_);
  grid_->Children().Clear();
  hosts_.clear();
  window_->Close();
  window_.reset();
  grid_.reset();
  for (int round = 0; round < kShutdownRounds; ++round) {
    dispatcher_->ProcessQueue();
    // Images marked or still queued for composition are held by the render thread's lists
    // until it has composed them; composing now lets them go with their surfaces.
    platform::wpf::CompositionThread::ComposeNow();
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
    if (renderer::Registrations::ActiveCount() == 0 && Direct3DLedger::LiveCount() == 0 &&
        dispatcher_->PendingCount() == 0)
      break;
  }
  report.registrationsLeft = renderer::Registrations::ActiveCount();
  report.renderersRunning = engine_->RunningCount();
  const std::vector<renderer::ControlStats> engineStats = engine_->Stats();
  engine_->Stop();
  report.ledgerKept = Direct3DLedger::Kept();
  report.ledgerLive = Direct3DLedger::LiveCount();
  report.ledgerViolations = Direct3DLedger::ViolationCount();
  report.memoryPressureAfterShutdown = platform::runtime::testing::MemoryPressureTotal();
  report.shutdownClean = report.registrationsLeft == 0 && report.renderersRunning == 0 &&
                         report.ledgerLive == 0 && report.ledgerViolations == 0;

  HostReport& all = report.allHosts;
  double sourceFps = 0;
  for (HostReport& host : report.hosts) {
    for (const renderer::ControlStats& stats : engineStats) {
      if (stats.controlType == ControlTypeOf(host.presenter) &&
          static_cast<std::intptr_t>(stats.controlId) == host.id) {
        host.engine = stats;
        host.hasEngineStats = true;
        host.errorLines = stats.LogLines(2) + stats.LogLines(4);
      }
    }
    sourceFps += host.engine.framesPerSecond;
    all.errorLines += host.errorLines;
  }
  all.engine.framesPerSecond = report.hosts.empty() ? 0 : sourceFps / report.hosts.size();
  report.errorLines = log_.ErrorLines();
  report.logLinesByLevel = log_.CountsByLevel();
}

}  // namespace player
