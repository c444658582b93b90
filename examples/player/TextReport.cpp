/*
 * Lays out a run's finished figures as text on the caller's stream: the settings, one repetition's
 * results, the spread over repetitions and the files' paths. Shares come in as fractions of 1 and
 * become percentages only when printed. The stream's number format carries over from one line to
 * the next, so moving a line or a setprecision can change the digits printed after it.
 */
#include "examples/player/TextReport.h"

#include <iomanip>
#include <ostream>
#include <sstream>

namespace player {

namespace {

constexpr double kBytesPerMB = 1024.0 * 1024.0;

// Uses a stream of its own, so the caller's precision is neither used nor changed. Shares under a
// tenth get a second decimal: 0.0534 gives "5.34 %", 0.75 gives "75.0 %".
std::string Percent(double share) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(share < 0.1 ? 2 : 1) << share * 100 << " %";
  return text.str();
}

// An index above 0 is a host; otherwise the row is the totals, with kind, id and stream left
// blank. Both forms fill the same widths, the 8 blanks standing for 3 of id and 5 of stream, so
// the columns stay under the heading that Run prints.
void HostRow(const HostReport& host, std::ostream& out) {
  if (host.index > 0)
    out << std::setw(4) << host.index;
  else
    out << " all";
  // Alignment persists on a stream, unlike setw, so right alignment is put back at once for the
  // numbers that follow.
  out << " " << std::left << std::setw(8) << (host.index > 0 ? host.presenter : "") << std::right;
  if (host.index > 0)
    out << std::setw(3) << host.id << std::setw(5) << host.engine.stream;
  else
    out << std::setw(8) << "";
  // Sets the decimals only; fixed notation is already on from the start of Run.
  out << std::setprecision(1) << std::setw(6) << host.engine.framesPerSecond << std::setw(8)
      << host.shownPerSecond << std::setw(8) << host.repeats << std::setw(8) << host.skipped
      << std::setw(18) << host.latencyMs.p50 << std::setw(6) << host.latencyMs.p95 << std::setw(6)
      << host.latencyMs.max << std::setw(7) << host.errorLines << "\n";
}

}  // namespace

void TextReport::Header(const PlayerOptions& options, std::ostream& out) {
  out << "orvex-player: " << options.hosts << " hosts, mode " << ModeName(options.mode)
      << ", adapter " << AdapterName(options.adapter) << ", scale " << NumberText(options.scale)
      << ", " << NumberText(options.size.width) << "x" << NumberText(options.size.height)
      << " units";
  if (options.resize) {
    out << " (" << NumberText(options.resize->width) << "x" << NumberText(options.resize->height)
        << " from halfway)";
  }
  out << ", " << NumberText(options.fps) << " frames/s";
  if (options.repetitions > 1)
    out << ", " << options.repetitions << " repetitions";
  out << "\n";
}

void TextReport::Run(const PlayerOptions& options, const PlayerReport& report, std::ostream& out) {
  // Fixed notation stays on for everything below, HostRow included; only the precision changes
  // from section to section.
  out << std::fixed << std::setprecision(2);
  if (options.repetitions > 1)
    out << "repetition " << report.repetition << " of " << options.repetitions << ":\n";
  if (report.interrupted)
    out << "stopped by " << report.stopCause << " after " << report.seconds << " s\n";
  const std::string target = NumberText(report.targetFps);
  // Without a measured span there is no rate to state, only the length of the warm-up that the run
  // did not outlast.
  if (report.measuredSeconds > 0) {
    out << "rate: " << report.achievedFps << " frames/s (target " << target << ") over "
        << report.measuredSeconds << " s; " << report.frames << " frames, the first "
        << report.warmUpFrames << " left out as warm-up\n";
  } else {
    out << "rate: not measured: the run ended within its warm-up of " << report.warmUpFrames
        << " frames\n";
  }
  if (report.belowTarget) {
    // At 45 frames/s against a target of 60 the share is 0.75, printed as "75.0 %".
    out << "BELOW TARGET: " << report.achievedFps << " frames/s is "
        << Percent(report.achievedFps / report.targetFps) << " of the target " << target << "\n";
  }
  const Percentiles& work = report.frameWorkMs;
  out << std::setprecision(3) << "frame work ms: p50 " << work.p50 << "  p95 " << work.p95
      << "  p99 " << work.p99 << "  max " << work.max << "; budget " << report.budgetMs << ", late "
      << report.lateFrames << "\n";
  // The precision of 3 set for the milliseconds does not reach these shares, since Percent formats
  // each one itself.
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
  for (const HostReport& host : report.hosts)
    HostRow(host, out);
  // With a single host the totals would only repeat its row.
  if (report.hosts.size() > 1)
    HostRow(report.allHosts, out);
  // One decimal, in units of 1024 * 1024 bytes: 1572864 bytes print as 1.5 MB.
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
  // "balanced" takes both counts at zero: no live surface and no violation. Without a ledger the
  // counts mean nothing, so neither word is printed.
  if (report.ledgerKept) {
    out << "surface ledger "
        << (report.ledgerLive == 0 && report.ledgerViolations == 0 ? "balanced" : "NOT balanced")
        << " (" << report.ledgerLive << " live, " << report.ledgerViolations << " violations)";
  } else {
    out << "no surface ledger (real Direct3D)";
  }
  // The verdict is taken from the report as it stands, not worked out from the counts printed
  // before it, so new shut-down checks belong where shutdownClean is set.
  out << (report.shutdownClean ? "" : " - NOT CLEAN") << "\n";
  if (!report.errorLines.empty()) {
    out << report.errorLines.size() << " error lines:\n";
    // The heading gives the full count, but at most 20 lines follow, each cut to 96 characters: 35
    // errors print "35 error lines:" and the first 20.
    for (std::size_t i = 0; i < report.errorLines.size() && i < 20; ++i)
      out << "  " << report.errorLines[i].substr(0, 96) << "\n";
  }
  if (options.window)
    out << "window: " << report.windowFrames << " pictures shown\n";
}

void TextReport::Spread(const PlayerReport& report, std::ostream& out) {
  const Aggregate& aggregate = report.aggregate;
  out << "over " << aggregate.runs << " runs:           mean   median   stddev      min      max\n";
  // Each row carries its name and pointers to members, so the table's contents and order come from
  // Aggregate::Rows() and a row added there prints without a change here.
  for (const Aggregate::Row& row : Aggregate::Rows()) {
    // The type needs its namespace, because inside this class plain Spread names the method.
    const player::Spread& spread = aggregate.*(row.spread);
    // The row is recognised by its member pointer, not its printed name. It is the one figure
    // scaled here, so a mean of 0.25 prints as 25.000; another share added to the rows would need
    // the same treatment.
    const bool share = row.figure == &RunFigures::controlsShare;
    const double unit = share ? 100 : 1;
    out << "  " << std::left << std::setw(20) << row.name << std::right << std::fixed
        << std::setprecision(3);
    // Follows the order of the heading's columns: mean, median, stddev, min, max.
    for (const double value : {spread.mean, spread.median, spread.stddev, spread.min, spread.max})
      out << std::setw(9) << value * unit;
    out << "\n";
  }
}

// An empty path means there is no such file to name, so its line is left out; with none set,
// nothing is printed.
void TextReport::Files(const PlayerReport& report, std::ostream& out) {
  if (!report.snapshotPath.empty()) {
    out << "snapshot: " << report.snapshotPath << " (" << report.picture.width << "x"
        << report.picture.height << ")\n";
  }
  if (!report.jsonPath.empty())
    out << "json: " << report.jsonPath << "\n";
  if (!report.csvPath.empty())
    out << "csv: " << report.csvPath << "\n";
}

}  // namespace player
