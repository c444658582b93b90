#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "examples/player/DeviceLoss.h"
#include "examples/player/HostWatch.h"
#include "examples/player/Player.h"
#include "orvex/DX9VideoControl.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/Events.h"
#include "platform/wpf/Window.h"
#include "renderer/SampleEngine.h"

namespace platform::wpf {
class Canvas;
class D3DImage;
class Dispatcher;
}  // namespace platform::wpf

namespace player {

class CpuPlacement;
class LiveView;
class PlayerLog;
class RunControl;

// One run of the player, in its phases: build the scene, run the frames, measure, shut down.
// The session around it checks the outputs first and reports after. UI thread, which is the
// thread that makes it.
class PlayerRun {
 public:
  // `view` (may be null), `log`, `placement` and `control` outlive the run.
  PlayerRun(const PlayerOptions& options, int repetition, LiveView* view, PlayerLog& log,
            CpuPlacement& placement, const RunControl& control, std::ostream& out);
  ~PlayerRun();
  PlayerRun(const PlayerRun&) = delete;
  PlayerRun& operator=(const PlayerRun&) = delete;

  // Starts the engine and loads the hosts into a shown window, one at a time.
  void BuildScene();
  // The frame loop, until the run's time or frames are done, a stop is asked for or the
  // window is closed.
  void RunFrames();
  // The report's figures from what the frames recorded; the last picture.
  void Measure();
  // Unloads and drops the hosts, lets the collector finalise their presenters, stops the
  // engine, and checks that nothing was left behind.
  void ShutDown();

  PlayerReport& Report() { return report_; }

 private:
  using Clock = std::chrono::steady_clock;

  // The UI thread's time after the warm-up, by where it went.
  struct Timers {
    Clock::duration frameWork{};
    Clock::duration layout{};
    Clock::duration controls{};     // queued work and frame handlers, renderFrame included
    Clock::duration handOver{};     // the frame clock after its handlers
    Clock::duration composeWait{};  // the player waiting for the render thread's copies
    Clock::duration readBack{};     // the player reading stamps
    Clock::duration window{};       // composing and showing the live window
    std::uint64_t rendererNanosecondsAtStart = 0;
    platform::wpf::CompositionThread::Stats renderThreadAtStart;
    Clock::time_point start{};  // of the measured span
  };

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

  // The frame's work: queued work, layout and the frame clock, timed; returns its end.
  Clock::time_point FrameWork(bool measure);
  void StartMeasuring(Clock::time_point now);
  void ShowWindow(Clock::time_point now, bool measure);
  void ShowProgress(Clock::time_point now);
  void WatchHosts(bool measure);
  // A line of its own, also after the progress line.
  void Say(const std::string& line);
  void MeasureHosts();

  const PlayerOptions& options_;
  LiveView* view_;
  PlayerLog& log_;
  CpuPlacement& placement_;
  const RunControl& control_;
  std::ostream& out_;
  PlayerReport report_;

  std::unique_ptr<renderer::SampleEngine> engine_;
  platform::wpf::Dispatcher* dispatcher_ = nullptr;
  platform::runtime::Ref<platform::wpf::Window> window_;
  platform::runtime::Ref<platform::wpf::Canvas> grid_;
  std::vector<platform::runtime::Ref<ORVEX::UI::WPF::DX9VideoControl>> hosts_;
  platform::runtime::Ref<HandlersEnd> handlersEnd_;
  platform::wpf::EventHandler handlersEndHandler_;

  std::vector<HostWatch> watches_;
  std::vector<platform::wpf::D3DImage*> images_;
  std::vector<double> frameWorkMs_;
  std::vector<std::string> labels_;
  std::vector<std::uint64_t> labelCounts_;
  Framebuffer livePicture_;  // the live window's, its storage kept from picture to picture

  std::optional<DeviceLoss> deviceLoss_;  // --lose-device-every

  Timers timers_;
  Clock::time_point start_{};
  Clock::time_point end_{};
  Clock::time_point lastProgress_{};
  Clock::time_point lastWindow_{};
  Clock::time_point lastLabels_{};
  Clock::time_point lastCollection_{};
  Clock::time_point nextSecond_{};  // when the current measured second of the hosts ends
  std::uint64_t frame_ = 0;
  std::uint64_t rendererBefore_ = 0;  // the renderers' time at the last frame, for the CSV
  std::uint64_t warmUpFrames_ = 0;    // the most the warm-up takes
  bool measuring_ = false;
  bool showProgress_ = false;
  bool progressOnLine_ = false;  // the progress line holds the cursor's line
};

}  // namespace player
