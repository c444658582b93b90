#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "examples/player/Framebuffer.h"
#include "examples/player/Percentiles.h"
#include "examples/player/PlayerOptions.h"
#include "renderer/ControlStats.h"

namespace player {

// Exit codes of a run.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitBelowMinFps = 3;
// Stopped early by Ctrl-C, SIGTERM or SIGHUP: the report and the files are still written.
inline constexpr int kExitInterrupted = 130;

// One video host of a run. What it showed is counted after the warm-up.
struct HostReport {
  int index = 0;                       // 1 upward, in load order; 0 for all hosts together
  std::string presenter;               // "DX9Ex", "DXVA-HD", "none", or "all"
  std::intptr_t id = -1;               // the host's Handle()
  PixelRect rect;                      // the host in the picture, device pixels
  std::uint64_t framesComposed = 0;    // presentations of its image, whole run
  std::uint64_t surfacesAttached = 0;  // back-buffer changes of its image, whole run
  bool hasEngineStats = false;
  renderer::ControlStats engine;  // what the engine did for its presenter

  std::uint64_t newImages = 0;  // images it showed for the first time
  std::uint64_t repeats = 0;    // frames that showed the frame before's image
  std::uint64_t skipped = 0;    // source frames it never showed
  std::uint64_t unstamped = 0;  // presentations without an intact stamp
  double shownPerSecond = 0;
  Percentiles latencyMs;         // source to display
  std::uint64_t errorLines = 0;  // its log lines at levels 2 and 4
};

// One measured frame of the UI thread, for the CSV.
struct FrameSample {
  int repetition = 1;
  std::uint64_t index = 0;  // the frame's number in the run, 0 upward
  double startSeconds = 0;  // since the run started
  double workMs = 0;        // the whole frame work
  double handlersMs = 0;    // our controls: queued work and frame handlers, less renderFrame
  double renderFrameMs = 0;
  double handOverMs = 0;  // the frame clock after its handlers
  bool late = false;      // work longer than the frame period
};

// What one host showed in one second of the measured span, for the CSV.
struct HostSecond {
  int repetition = 1;
  int host = 0;
  int second = 0;  // 0 upward from the end of the warm-up
  std::uint64_t newImages = 0;
  std::uint64_t repeats = 0;
  Percentiles latencyMs;
};

// The headline figures of one run, and their spread over repetitions.
struct RunFigures {
  double achievedFps = 0;
  double frameWorkP50Ms = 0;
  double frameWorkP99Ms = 0;
  double controlsShare = 0;  // our controls' share of the UI thread's wall time
  double latencyP50Ms = 0;   // all hosts together
  double latencyP95Ms = 0;
};

struct Spread {
  double mean = 0;
  double median = 0;
  double stddev = 0;  // sample standard deviation; 0 for a single run
  double min = 0;
  double max = 0;
};

struct Aggregate {
  std::size_t runs = 0;
  Spread achievedFps, frameWorkP50Ms, frameWorkP99Ms, controlsShare, latencyP50Ms, latencyP95Ms;

  static Aggregate Of(const std::vector<RunFigures>& runs);
  // Each figure with its name, in the order reports print them.
  struct Row {
    const char* name;  // for people, with its unit
    const char* key;   // for the JSON
    double RunFigures::*figure;
    Spread Aggregate::*spread;
  };
  static const std::vector<Row>& Rows();
};

// Where and on what the run ran, as benchmark tools record it.
struct RunContext {
  std::string version;  // the project's
  std::string commit;   // the source's, as built
  std::string compiler;
  std::string buildType;
  std::string cpuModel;
  int onlineCpus = 0;
  bool hasLoadAverage = false;
  double loadAtStart[3] = {};  // 1, 5 and 15 minutes
  double loadAtEnd[3] = {};
  std::string startTime;  // UTC, ISO 8601

  static RunContext AtStart();
  void AtEnd();
};

struct PlayerReport {
  int exitCode = 0;
  std::string failure;       // why the run failed, when it did
  bool interrupted = false;  // stopped by Ctrl-C, SIGTERM or SIGHUP
  std::string stopCause;     // which of them
  bool belowTarget = false;  // the measured rate fell short of --fps

  std::vector<HostReport> hosts;
  HostReport allHosts;  // every host's figures together: sums, means and pooled latencies
  std::uint64_t frames = 0;
  std::uint64_t warmUpFrames = 0;  // left out of every measured figure
  double seconds = 0;              // the whole run
  double measuredSeconds = 0;      // after the warm-up
  double targetFps = 0;
  std::string threads;     // where the UI thread and the others ran
  double achievedFps = 0;  // after the warm-up

  // The UI thread's frame work, per frame after the warm-up.
  Percentiles frameWorkMs;
  double budgetMs = 0;  // the frame period
  std::uint64_t lateFrames = 0;
  // Shares of the measured wall time.
  double busyShare = 0;      // frame work plus the player's waits, read-back and window
  double controlsShare = 0;  // frame work less renderFrame and layout: the two below
  double handlersShare = 0;  // queued work and frame handlers, less renderFrame
  double handOverShare = 0;  // the frame clock handing the dirty images to the render thread
  double rendererShare = 0;  // in the renderer's renderFrame
  double layoutShare = 0;
  double composeWaitShare = 0;  // the player waiting for the render thread's copies
  double readBackShare = 0;     // the player reading stamps
  double windowShare = 0;       // composing and showing the live window
  double controlsMsPerFrame = 0;

  // The render thread's work over the same span: the D3DImage back-to-front copies run there.
  struct RenderThread {
    double passesPerSecond = 0;  // times it woke to compose a frame's images
    double copiesPerSecond = 0;  // images copied
    double busyShare = 0;        // its time composing, as a share of the measured wall time
  } renderThread;

  std::int64_t memoryPressureAtEnd = 0;  // bytes, before shut-down
  std::int64_t memoryPressureAfterShutdown = 0;
  std::map<std::int32_t, std::uint64_t> logLinesByLevel;
  std::size_t registrationsLeft = 0;
  std::size_t renderersRunning = 0;
  bool ledgerKept = true;  // false where Direct3D is the real one, which keeps no ledger
  std::size_t ledgerLive = 0;
  std::size_t ledgerViolations = 0;
  bool shutdownClean = false;

  std::vector<std::string> errorLines;  // log lines at levels 2 and 4

  Framebuffer picture;  // the window composed after the last frame
  std::string snapshotPath;
  std::string jsonPath;
  std::string csvPath;

  std::vector<FrameSample> frameSamples;  // the measured frames
  std::vector<HostSecond> hostSeconds;    // each host's whole measured seconds

  // --repetitions: this report is the last run's; each run's figures and their spread.
  int repetition = 1;                   // 1 upward
  std::vector<RunFigures> repetitions;  // every run's, this one included
  Aggregate aggregate;
  RunContext context;

  // --window: the last picture shown (labels drawn on) and what the window showed, read back.
  std::uint64_t windowFrames = 0;
  Framebuffer windowShown;
  Framebuffer windowReadBack;
};

// The name of a log level of the controls.
std::string LevelName(std::int32_t level);

// Runs the player on the calling thread, which becomes the UI thread, --repetitions times; the
// start line, the progress line and each run's report go to `out`. The output paths and the
// window are checked before anything runs: a failure there returns at once, without a report
// (an output that cannot be written with kExitBadArguments). The video mode and the
// registrations are the process's: one run at a time.
PlayerReport RunPlayer(const PlayerOptions& options, std::ostream& out);

// The command line: parses `args` (without the program name), runs, reports. Exit codes above.
int PlayerMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace player
