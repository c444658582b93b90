/*
 * Turns a finished run's options and figures into one JSON document, built as text without a JSON
 * library. Each helper returns a complete JSON fragment, and its caller splices that fragment into
 * the enclosing object under a key. Fragments are never indented again, so the indent a helper
 * gives its writer has to match the depth at which its text will land. The whole document is
 * assembled in memory first, and writing it to a file is a separate last step. Keys appear in the
 * order of the calls.
 */
#include "examples/player/JsonReport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace player {

namespace {

// Numbers as JSON allows them: finite, with enough digits to read back.
std::string Number(double value) {
  // JSON has no literal for NaN or infinity; null keeps the key present and the document
  // parseable.
  if (!std::isfinite(value))
    return "null";
  char text[32];
  // Six significant digits: 59.940059 gives 59.9401, and 1234567 gives 1.23457e+06, so whole
  // counts go through the integer overloads of Field instead. The longest results, such as
  // -1.23457e-308, take 13 characters and fit the buffer.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Writes one JSON object into a stream that it borrows, so the stream must outlive it. The
// constructor opens the brace, but no destructor closes it: End() has to be called once, after the
// last member.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::ostringstream& out, int indent) : out_(out), indent_(indent) {
    out_ << "{";
  }
  // Inserts `json` verbatim, so it must already be valid JSON; plain text belongs in the string
  // overload of Field. The comma goes before every member but the first, which leaves none
  // trailing whatever member turns out to be the last.
  ObjectWriter& Raw(const char* key, const std::string& json) {
    out_ << (first_ ? "\n" : ",\n") << std::string(indent_ + 2, ' ') << JsonReport::Quote(key)
         << ": " << json;
    first_ = false;
    return *this;
  }
  ObjectWriter& Field(const char* key, double value) { return Raw(key, Number(value)); }
  // Callers cast other integer types to one of the two 64-bit ones: a plain int converts equally
  // well to double, bool and both integers, so the call would be ambiguous.
  ObjectWriter& Field(const char* key, std::uint64_t value) {
    return Raw(key, std::to_string(value));
  }
  ObjectWriter& Field(const char* key, std::int64_t value) {
    return Raw(key, std::to_string(value));
  }
  ObjectWriter& Field(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
  // Literals and C strings must be wrapped in std::string by the caller. A bare const char* would
  // pick the bool overload, since a built-in conversion beats a user-defined one, and the value
  // would come out as true.
  ObjectWriter& Field(const char* key, const std::string& value) {
    return Raw(key, JsonReport::Quote(value));
  }
  // Returns nothing, so it can only stand at the end of a chain.
  void End() { out_ << "\n" << std::string(indent_, ' ') << "}"; }

 private:
  std::ostringstream& out_;
  // The column of the closing brace; members are written two columns further in.
  const int indent_;
  bool first_ = true;
};

// Stays on one line, so it needs no indent. Without `withP99` the p99 key is absent rather than
// null.
std::string PercentilesJson(const Percentiles& p, bool withP99) {
  std::ostringstream out;
  out << "{\"p50\": " << Number(p.p50) << ", \"p95\": " << Number(p.p95);
  if (withP99)
    out << ", \"p99\": " << Number(p.p99);
  out << ", \"max\": " << Number(p.max) << ", \"samples\": " << p.count << "}";
  return out.str();
}

// Being a double, it keeps the fraction when byte counts are divided by it: 1572864 bytes become
// 1.5.
constexpr double kBytesPerMB = 1024.0 * 1024.0;

std::string StringArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : ", ") + JsonReport::Quote(items[i]);
  return out + "]";
}

std::string SizeJson(const SizeDip& size) {
  return "{\"width\": " + Number(size.width) + ", \"height\": " + Number(size.height) + "}";
}

// Every option as the run resolved it, defaults included.
std::string ResolvedOptions(const PlayerOptions& options) {
  std::ostringstream out;
  // Indent 4, because this object is a member of the context object, whose own members start at
  // column 4.
  ObjectWriter fields(out, 4);
  // Options that were not set appear as null, so the set of keys is the same for every run. A
  // given frame count turns seconds into null, and without one frames is null.
  fields.Field("hosts", static_cast<std::uint64_t>(options.hosts))
      .Field("mode", std::string(ModeName(options.mode)))
      .Field("adapter", std::string(AdapterName(options.adapter)))
      .Field("scale", options.scale)
      .Raw("sizeDip", SizeJson(options.size))
      .Raw("resizeDip", options.resize ? SizeJson(*options.resize) : "null")
      .Field("fps", options.fps)
      .Raw("seconds", options.frames ? "null" : Number(options.seconds))
      .Raw("frames", options.frames ? std::to_string(*options.frames) : "null")
      .Field("repetitions", static_cast<std::uint64_t>(options.repetitions))
      .Field("window", options.window)
      .Field("uiCpu", options.uiCpu)
      .Field("doubleRendering", options.doubleRendering)
      .Raw("loseDeviceEverySeconds",
           options.loseDeviceEvery ? Number(*options.loseDeviceEvery) : "null")
      .Raw("minFps", options.minFps ? Number(*options.minFps) : "null")
      .Field("progress", options.progress)
      .Field("snapshot", options.snapshot)
      .Field("json", options.jsonPath)
      .Field("csv", options.csvPath)
      .Field("log", options.logPath)
      .End();
  return out.str();
}

// The array reference accepts exactly three values, and null stands for the whole array when there
// are none.
std::string LoadJson(bool has, const double (&load)[3]) {
  if (!has)
    return "null";
  return "[" + Number(load[0]) + ", " + Number(load[1]) + ", " + Number(load[2]) + "]";
}

std::string ContextJson(const PlayerOptions& options, const RunContext& context) {
  std::ostringstream out;
  ObjectWriter fields(out, 2);
  fields.Raw("optionsGiven", StringArray(options.given))
      .Raw("options", ResolvedOptions(options))
      .Field("version", context.version)
      .Field("commit", context.commit)
      .Field("compiler", context.compiler)
      .Field("buildType", context.buildType)
      .Field("cpuModel", context.cpuModel)
      .Field("onlineCpus", static_cast<std::int64_t>(context.onlineCpus))
      .Raw("loadAverageAtStart", LoadJson(context.hasLoadAverage, context.loadAtStart))
      .Raw("loadAverageAtEnd", LoadJson(context.hasLoadAverage, context.loadAtEnd))
      .Field("startTimeUtc", context.startTime)
      .End();
  return out.str();
}

// Where a key's name gives no unit.
std::string UnitsJson() {
  std::ostringstream out;
  ObjectWriter fields(out, 2);
  // The keys here are patterns and lists of the report's key names, for a person to read, not keys
  // to look up: "...Ms" covers latencyMs and budgetMs alike.
  fields.Field("...Ms", std::string("milliseconds"))
      .Field("...MB", std::string("mebibytes"))
      .Field("...Fps, ...PerSecond", std::string("per second of wall time"))
      .Field("seconds, measuredSeconds", std::string("seconds of wall time"))
      .Field("uiThreadShares, renderThread.busy, controlsShare",
             std::string("fractions (0..1) of the measured wall time"))
      .Field("loadAverage...", std::string("runnable threads over 1, 5 and 15 minutes"))
      .Field("sizeDip, resizeDip", std::string("device-independent units (1/96 inch)"))
      .End();
  return out.str();
}

// Serves both the elements of perHost, at indent 4, and the allHosts object, at indent 2. An index
// of 0 leaves out id and stream and adds p99 to the latencies; higher indexes do the opposite.
std::string HostJson(const HostReport& host, int indent) {
  std::ostringstream out;
  ObjectWriter entry(out, indent);
  entry.Field("host", static_cast<std::uint64_t>(host.index)).Field("presenter", host.presenter);
  if (host.index > 0) {
    entry.Field("id", static_cast<std::int64_t>(host.id))
        .Field("stream", static_cast<std::uint64_t>(host.engine.stream));
  }
  entry.Field("sourceFps", host.engine.framesPerSecond)
      .Field("shownPerSecond", host.shownPerSecond)
      .Field("newImages", host.newImages)
      .Field("repeats", host.repeats)
      .Field("skipped", host.skipped)
      .Field("unstamped", host.unstamped)
      .Raw("latencyMs", PercentilesJson(host.latencyMs, host.index == 0))
      .Field("errors", host.errorLines)
      .End();
  return out.str();
}

std::string SpreadJson(const Spread& spread) {
  return "{\"mean\": " + Number(spread.mean) + ", \"median\": " + Number(spread.median) +
         ", \"stddev\": " + Number(spread.stddev) + ", \"min\": " + Number(spread.min) +
         ", \"max\": " + Number(spread.max) + "}";
}

std::string RepetitionsJson(const PlayerReport& report) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < report.repetitions.size(); ++i) {
    out << (i == 0 ? "\n    " : ",\n    ");
    ObjectWriter entry(out, 4);
    entry.Field("repetition", static_cast<std::uint64_t>(i + 1));
    // The same rows drive AggregateJson, so a figure has one key in both places, and a row added
    // to the table shows up in each repetition and in the aggregate.
    for (const Aggregate::Row& row : Aggregate::Rows())
      entry.Field(row.key, report.repetitions[i].*(row.figure));
    entry.End();
  }
  // An empty list closes at once as "[]"; otherwise the bracket goes on its own line, under the
  // key.
  out << (report.repetitions.empty() ? "]" : "\n  ]");
  return out.str();
}

std::string AggregateJson(const Aggregate& aggregate) {
  std::ostringstream out;
  ObjectWriter fields(out, 2);
  fields.Field("runs", static_cast<std::uint64_t>(aggregate.runs));
  for (const Aggregate::Row& row : Aggregate::Rows())
    fields.Raw(row.key, SpreadJson(aggregate.*(row.spread)));
  fields.End();
  return out.str();
}

}  // namespace

// Escapes the quote, the backslash and control characters. Bytes from 0x80 up pass through
// unchanged, so UTF-8 text stays UTF-8.
std::string JsonReport::Quote(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // count as below 0x20 and be escaped as a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::string JsonReport::Format(const PlayerOptions& options, const PlayerReport& report) {
  std::ostringstream out;
  ObjectWriter root(out, 0);
  root.Raw("context", ContextJson(options, report.context))
      .Raw("units", UnitsJson())
      .Field("hosts", static_cast<std::uint64_t>(options.hosts))
      .Field("mode", std::string(ModeName(options.mode)))
      .Field("threads", report.threads)
      .Field("targetFps", report.targetFps)
      .Field("achievedFps", report.achievedFps)
      .Field("belowTarget", report.belowTarget)
      .Field("interrupted", report.interrupted)
      .Field("stopCause", report.stopCause)
      .Field("exitCode", static_cast<std::int64_t>(report.exitCode))
      .Field("failure", report.failure)
      .Field("frames", report.frames)
      .Field("warmUpFrames", report.warmUpFrames)
      .Field("seconds", report.seconds)
      .Field("measuredSeconds", report.measuredSeconds)
      .Raw("frameWorkMs", PercentilesJson(report.frameWorkMs, true))
      .Field("budgetMs", report.budgetMs)
      .Field("lateFrames", report.lateFrames);
  {
    // A nested object gets its own stream: it is finished there, then handed to `root` as one
    // value.
    std::ostringstream shares;
    ObjectWriter ui(shares, 2);
    ui.Field("busy", report.busyShare)
        .Field("controls", report.controlsShare)
        .Field("handlers", report.handlersShare)
        .Field("handOver", report.handOverShare)
        .Field("renderFrame", report.rendererShare)
        .Field("layout", report.layoutShare)
        .Field("compositionWait", report.composeWaitShare)
        .Field("readBack", report.readBackShare)
        .Field("window", report.windowShare)
        .End();
    root.Raw("uiThreadShares", shares.str());
  }
  {
    std::ostringstream renderThread;
    ObjectWriter fields(renderThread, 2);
    fields.Field("busy", report.renderThread.busyShare)
        .Field("passesPerSecond", report.renderThread.passesPerSecond)
        .Field("imageCopiesPerSecond", report.renderThread.copiesPerSecond)
        .End();
    root.Raw("renderThread", renderThread.str());
  }
  root.Field("memoryPressureMB", report.memoryPressureAtEnd / kBytesPerMB)
      .Field("memoryPressureAfterShutdownMB", report.memoryPressureAfterShutdown / kBytesPerMB);
  {
    std::ostringstream levels;
    ObjectWriter byName(levels, 2);
    for (const auto& [level, count] : report.logLinesByLevel)
      byName.Raw(LevelName(level).c_str(), std::to_string(count));
    byName.End();
    root.Raw("logLines", levels.str());
  }
  root.Field("shutdownClean", report.shutdownClean)
      .Field("registrationsLeft", static_cast<std::uint64_t>(report.registrationsLeft))
      .Field("ledgerKept", report.ledgerKept)
      .Field("ledgerLive", static_cast<std::uint64_t>(report.ledgerLive))
      .Field("snapshot", report.snapshotPath)
      .Field("csv", report.csvPath);
  std::ostringstream hosts;
  hosts << "[";
  for (std::size_t i = 0; i < report.hosts.size(); ++i)
    hosts << (i == 0 ? "\n    " : ",\n    ") << HostJson(report.hosts[i], 4);
  hosts << (report.hosts.empty() ? "]" : "\n  ]");
  root.Raw("perHost", hosts.str())
      .Raw("allHosts", HostJson(report.allHosts, 2))
      .Field("repetition", static_cast<std::uint64_t>(report.repetition))
      .Raw("repetitions", RepetitionsJson(report))
      .Raw("aggregate", AggregateJson(report.aggregate));
  root.End();
  out << "\n";
  return out.str();
}

bool JsonReport::Write(const std::string& path, const PlayerOptions& options,
                       const PlayerReport& report, std::string& error) {
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  file << Format(options, report);
  file.close();
  // Tested only after close(), which flushes the buffer: a full disk may show up no earlier than
  // that. A failed open also ends here, as the stream stays in its failed state and the write does
  // nothing. The file is truncated on opening, so a failure later on does not bring back its
  // earlier content.
  if (!file) {
    error = "cannot write the JSON report " + path;
    return false;
  }
  return true;
}

}  // namespace player
