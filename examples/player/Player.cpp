/*
 * Runs a whole player session, from the command line to the exit code. Control goes from the
 * parsed options to checks of the outputs, then to one or more runs, each of which builds its
 * scene, runs its frames, measures and shuts down before the next begins. Each run's report
 * replaces the one before, while headline figures, frame samples and per-second rows pile up
 * across runs for the spread and the CSV. The exit code is settled after the last run and before
 * the files are written, since a failed write may still change it.
 */
#include "examples/player/Player.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iomanip>
#include <memory>
#include <numeric>
#include <ostream>
#include <sstream>

#include "examples/player/CpuPlacement.h"
#include "examples/player/CsvReport.h"
#include "examples/player/Direct3DLedger.h"
#include "examples/player/JsonReport.h"
#include "examples/player/LiveView.h"
#include "examples/player/PlayerLog.h"
#include "examples/player/PlayerRun.h"
#include "examples/player/PngFile.h"
#include "examples/player/RunControl.h"
#include "examples/player/TextReport.h"

namespace player {

namespace {

// Sorts its own copy of the values; with none, every figure stays 0. The values 58, 62 and 60 sort
// to 58, 60, 62: mean 60, median 60, squared distances 4 + 0 + 4 = 8, and a deviation of sqrt(8 /
// 2) = 2.
Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty())
    return spread;
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  spread.mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
  const std::size_t middle = values.size() / 2;
  // With 4 values middle is 2, so elements 1 and 2 are averaged; with 3 it is 1, the centre.
  spread.median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  double squares = 0;
  for (const double value : values)
    squares += (value - spread.mean) * (value - spread.mean);
  // Divides by n - 1, which would be 0 for a single value, hence the test.
  spread.stddev = values.size() > 1 ? std::sqrt(squares / (n - 1)) : 0;
  spread.min = values.front();
  spread.max = values.back();
  return spread;
}

// A figure added here also needs a field in RunFigures and a row in Aggregate::Rows(), or it gets
// no spread.
RunFigures FiguresOf(const PlayerReport& report) {
  RunFigures figures;
  figures.achievedFps = report.achievedFps;
  figures.frameWorkP50Ms = report.frameWorkMs.p50;
  figures.frameWorkP99Ms = report.frameWorkMs.p99;
  figures.controlsShare = report.controlsShare;
  figures.latencyP50Ms = report.allHosts.latencyMs.p50;
  figures.latencyP95Ms = report.allHosts.latencyMs.p95;
  return figures;
}

// What must hold before anything runs, in the session's report: the output paths, the log
// file, the adapter and the window. False when the run cannot start.
class Outputs {
 public:
  // Stops at the first failure, with its exit code and reason already in the report, so the caller
  // can return that report as it is. An unusable path gives kExitBadArguments; the adapter, the
  // device-loss option and the window give kExitFailed.
  bool Check(const PlayerOptions& options, PlayerReport& report) {
    std::string error;
    for (const std::string* path :
         {&options.snapshot, &options.jsonPath, &options.csvPath, &options.logPath}) {
      if (!path->empty() && !RunControl::CheckWritable(*path, error))
        return Fail(report, kExitBadArguments, error);
    }
    // Opening truncates the file, so this waits until every path has passed its check.
    if (!options.logPath.empty() && !log.OpenFile(options.logPath, error))
      return Fail(report, kExitBadArguments, error);
    if (!Direct3DLedger::UseAdapter(options.adapter, error))
      return Fail(report, kExitFailed, error);
    if (options.loseDeviceEvery && !Direct3DLedger::Kept()) {
      return Fail(report, kExitFailed,
                  "--lose-device-every: this build's Direct3D is the machine's, whose devices "
                  "cannot be removed on request");
    }
    if (options.window) {
      // The window is sized in device pixels: 1280x720 at scale 1.5 gives 1920x1080, and a
      // fraction is rounded to the nearest whole pixel.
      view =
          LiveView::Open(static_cast<int>(std::lround(options.size.width * options.scale)),
                         static_cast<int>(std::lround(options.size.height * options.scale)), error);
      if (!view)
        return Fail(report, kExitFailed, error);
    }
    return true;
  }

  PlayerLog log;
  std::unique_ptr<LiveView> view;

 private:
  static bool Fail(PlayerReport& report, int code, std::string why) {
    report.exitCode = code;
    report.failure = std::move(why);
    return false;
  }
};

// The exit code and its reason, from the last run: a failure first, then a stop, then a rate
// below --min-fps.
void Conclude(const PlayerOptions& options, PlayerReport& report) {
  if (report.exitCode != 0)
    return;
  if (!report.shutdownClean) {
    report.exitCode = kExitFailed;
    report.failure = "the shut-down left registrations, renderers or surfaces behind";
  } else if (report.interrupted) {
    report.exitCode = kExitInterrupted;
    report.failure = "stopped by " + report.stopCause;
  } else if (options.minFps && report.achievedFps < *options.minFps) {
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
}

// The files of the session, after its last run; a file that cannot be written fails a run that
// had not failed already.
void WriteFiles(const PlayerOptions& options, const std::vector<FrameSample>& frames,
                const std::vector<HostSecond>& seconds, PlayerReport& report) {
  // The first failure keeps its message: once the code is kExitFailed, a later file's error
  // changes nothing. A stop or a low rate gives way to a write error.
  auto failWith = [&](const std::string& error) {
    if (report.exitCode == 0 || report.exitCode == kExitInterrupted ||
        report.exitCode == kExitBelowMinFps) {
      report.exitCode = kExitFailed;
      report.failure = error;
    }
  };
  std::string error;
  if (!options.snapshot.empty()) {
    if (PngFile::Write(options.snapshot, report.picture, error))
      report.snapshotPath = options.snapshot;
    else
      failWith(error);
  }
  if (!options.csvPath.empty()) {
    if (CsvReport::Write(options.csvPath, frames, report.budgetMs, seconds, error))
      report.csvPath = options.csvPath;
    else
      failWith(error);
  }
  if (!options.jsonPath.empty()) {
    // Set before writing so that the report passed on names its own file, and cleared again on
    // failure.
    report.jsonPath = options.jsonPath;
    if (!JsonReport::Write(options.jsonPath, options, report, error)) {
      report.jsonPath.clear();
      failWith(error);
    }
  }
}

}  // namespace

Aggregate Aggregate::Of(const std::vector<RunFigures>& runs) {
  Aggregate aggregate;
  aggregate.runs = runs.size();
  for (const Row& row : Rows()) {
    std::vector<double> values;
    for (const RunFigures& run : runs)
      values.push_back(run.*(row.figure));
    // The row's two member pointers pair the figure just gathered from all runs with the field for
    // its spread.
    aggregate.*(row.spread) = SpreadOf(std::move(values));
  }
  return aggregate;
}

// The one table that ties a figure to its spread: a figure without a row keeps a spread of zeros.
// It is built on the first call and shared afterwards.
const std::vector<Aggregate::Row>& Aggregate::Rows() {
  static const std::vector<Row> rows = {
      {"rate frames/s", "achievedFps", &RunFigures::achievedFps, &Aggregate::achievedFps},
      {"frame work p50 ms", "frameWorkP50Ms", &RunFigures::frameWorkP50Ms,
       &Aggregate::frameWorkP50Ms},
      {"frame work p99 ms", "frameWorkP99Ms", &RunFigures::frameWorkP99Ms,
       &Aggregate::frameWorkP99Ms},
      {"our controls %", "controlsShare", &RunFigures::controlsShare, &Aggregate::controlsShare},
      {"latency p50 ms", "latencyP50Ms", &RunFigures::latencyP50Ms, &Aggregate::latencyP50Ms},
      {"latency p95 ms", "latencyP95Ms", &RunFigures::latencyP95Ms, &Aggregate::latencyP95Ms},
  };
  return rows;
}

// Levels without a name keep their number: 16 gives "level-16".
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
  // Check the outputs: everything that can fail before the run fails now, with nothing run and
  // nothing reported.
  Outputs outputs;
  PlayerReport report;
  if (!outputs.Check(options, report))
    return report;
  const RunContext context = RunContext::AtStart();
  TextReport::Header(options, out);
  // Before the engine, the render thread or the finaliser start: they inherit the CPUs.
  CpuPlacement placement(options.uiCpu);
  out << "threads: " << placement.Description() << "\n";
  Direct3DLedger::StopRecording();
  RunControl control;

  std::vector<RunFigures> figures;
  std::vector<FrameSample> frames;
  std::vector<HostSecond> seconds;
  for (int repetition = 1; repetition <= options.repetitions; ++repetition) {
    PlayerRun run(options, repetition, outputs.view.get(), outputs.log, placement, control, out);
    run.BuildScene();
    run.RunFrames();
    run.Measure();
    run.ShutDown();
    // Replaces the whole report, so whatever must survive the runs is kept outside it and put back
    // after the loop.
    report = std::move(run.Report());
    report.threads = placement.Description();
    TextReport::Run(options, report, out);
    figures.push_back(FiguresOf(report));
    // Stamped with the run's number, since the rows of all runs end up in the same CSV.
    for (FrameSample& frame : report.frameSamples) {
      frame.repetition = repetition;
      frames.push_back(frame);
    }
    for (HostSecond& second : report.hostSeconds) {
      second.repetition = repetition;
      seconds.push_back(second);
    }
    // A run stopped early, or one that failed, ends the session.
    if (report.interrupted || !report.shutdownClean)
      break;
  }
  // Holds the runs that took place, which an early stop can leave below --repetitions.
  report.repetitions = figures;
  report.aggregate = Aggregate::Of(figures);
  report.context = context;
  report.context.AtEnd();
  if (options.repetitions > 1)
    TextReport::Spread(report, out);

  // Must come before the files: the report given to the JSON has to carry the final code, and a
  // failed write must be able to replace it.
  Conclude(options, report);
  WriteFiles(options, frames, seconds, report);
  TextReport::Files(report, out);
  return report;
}

int PlayerMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParseResult parsed = ParseOptions(args);
  // Help leaves the options unset too, so it is tested before the error branch.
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
  // An exception from a run becomes a message and kExitFailed here instead of leaving the
  // function.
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
