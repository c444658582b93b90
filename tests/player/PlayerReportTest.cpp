#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "JsonValue.h"
#include "ScratchDirectory.h"
#include "examples/player/CsvReport.h"
#include "examples/player/JsonReport.h"
#include "examples/player/Player.h"

namespace player {
namespace {

using ::testing::HasSubstr;
using testing::JsonValue;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One measured run for the checks below: four hosts of both kinds at 120 frames/s, in a small
// window, so that sanitizer builds on a busy machine get through it too.
class PlayerReportTest : public ::testing::Test {
 protected:
  void Run() {
    options_.hosts = 4;
    options_.fps = 120;
    options_.frames = 120;
    options_.size = SizeDip{640, 360};
#if defined(_WIN32)
    // Backslashes in a path must come out of the JSON intact; Windows has them in every path
    // and allows no quote in a file name.
    options_.snapshot = files_.Path("player snap 1.png");
#else
    // Quotes and backslashes in a path must come out of the JSON intact.
    options_.snapshot = files_.Path("player \"snap\" \\ 1.png");
#endif
    options_.jsonPath = files_.Path("player-report.json");
    report_ = RunPlayer(options_, out_);
    ASSERT_EQ(report_.exitCode, 0) << report_.failure << "\n" << out_.str();
  }

  testing::ScratchDirectory files_;
  PlayerOptions options_;
  PlayerReport report_;
  std::ostringstream out_;
};

TEST_F(PlayerReportTest, TheJsonIsValidAndCarriesTheReportsFigures) {
  Run();
  std::string error;
  const std::optional<JsonValue> json = JsonValue::Parse(ReadFile(options_.jsonPath), error);
  ASSERT_TRUE(json) << error;
  const JsonValue& root = *json;

  EXPECT_EQ(root["hosts"].number, 4);
  EXPECT_EQ(root["targetFps"].number, 120);
  EXPECT_NEAR(root["achievedFps"].number, report_.achievedFps, 0.01);
  EXPECT_EQ(root["frames"].number, 120);
  EXPECT_EQ(root["warmUpFrames"].number, static_cast<double>(report_.warmUpFrames));
  EXPECT_GT(report_.warmUpFrames, 0u);
  EXPECT_FALSE(root["interrupted"].boolean);
  const JsonValue& work = root["frameWorkMs"];
  for (const char* key : {"p50", "p95", "p99", "max"})
    ASSERT_TRUE(work.Has(key)) << key;
  EXPECT_GT(work["p50"].number, 0);
  EXPECT_LE(work["p50"].number, work["p95"].number);
  EXPECT_LE(work["p95"].number, work["p99"].number);
  EXPECT_LE(work["p99"].number, work["max"].number);
  EXPECT_EQ(work["samples"].number, static_cast<double>(120 - report_.warmUpFrames))
      << "the warm-up is left out";
  EXPECT_NEAR(root["budgetMs"].number, 1000.0 / 120, 1e-3);
  EXPECT_EQ(root["lateFrames"].number, static_cast<double>(report_.lateFrames));
  const JsonValue& shares = root["uiThreadShares"];
  for (const char* key :
       {"busy", "controls", "renderFrame", "layout", "compositionWait", "readBack", "window"}) {
    ASSERT_TRUE(shares.Has(key)) << key;
    EXPECT_GE(shares[key].number, 0) << key;
    EXPECT_LE(shares[key].number, shares["busy"].number) << key;
  }
  EXPECT_GT(shares["renderFrame"].number, 0);
  // The copies are the render thread's now, and counted there.
  const JsonValue& renderThread = root["renderThread"];
  EXPECT_NEAR(renderThread["busy"].number, report_.renderThread.busyShare, 1e-6);
  EXPECT_GT(renderThread["busy"].number, 0);
  EXPECT_LT(renderThread["busy"].number, 1);
  const double passes = renderThread["passesPerSecond"].number;
  const double copies = renderThread["imageCopiesPerSecond"].number;
  EXPECT_GT(passes, 0);
  // One pass a submitted frame at most (a pass that fell behind takes several at once), and
  // each of the four images at most once a pass; one pass of slack for the span's edges.
  const double slack = 1 / report_.measuredSeconds;
  EXPECT_LE(passes, report_.achievedFps + slack);
  EXPECT_GT(copies, 0);
  EXPECT_LE(copies, 4 * (passes + slack));
  // What is still reported at the end depends on when the run last collected: the figure is
  // the collector's total, whatever it is.
  EXPECT_NEAR(root["memoryPressureMB"].number, report_.memoryPressureAtEnd / (1024.0 * 1024.0),
              1e-3);
  EXPECT_EQ(root["memoryPressureAfterShutdownMB"].number, 0);
  EXPECT_GT(root["logLines"]["info"].number, 0) << "levels by name";
  EXPECT_TRUE(root["shutdownClean"].boolean);
  EXPECT_EQ(root["snapshot"].text, options_.snapshot);

  // The context, as benchmark tools record it.
  const JsonValue& context = root["context"];
  EXPECT_EQ(context["options"]["hosts"].number, 4);
  EXPECT_EQ(context["options"]["fps"].number, 120);
  EXPECT_EQ(context["options"]["mode"].text, "mixed") << "defaults resolved";
  EXPECT_EQ(context["options"]["frames"].number, 120);
  for (const char* key : {"version", "commit", "compiler", "buildType", "cpuModel", "startTimeUtc"})
    EXPECT_FALSE(context[key].text.empty()) << key;
  EXPECT_GT(context["onlineCpus"].number, 0);
#if !defined(_WIN32)
  ASSERT_EQ(context["loadAverageAtStart"].items.size(), 3u);
  ASSERT_EQ(context["loadAverageAtEnd"].items.size(), 3u);
#endif
  EXPECT_TRUE(root["units"].Has("...Ms"));

  // All hosts together: sums, and latencies pooled.
  const JsonValue& all = root["allHosts"];
  double newImages = 0;
  for (const HostReport& host : report_.hosts)
    newImages += static_cast<double>(host.newImages);
  EXPECT_EQ(all["newImages"].number, newImages);
  EXPECT_EQ(all["latencyMs"]["samples"].number, newImages);
  EXPECT_NEAR(all["shownPerSecond"].number, newImages / 4 / report_.measuredSeconds, 1e-3);

  ASSERT_EQ(root["perHost"].items.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("host " + std::to_string(i + 1));
    const JsonValue& host = root["perHost"].items[i];
    EXPECT_EQ(host["host"].number, static_cast<double>(i + 1));
    EXPECT_EQ(host["presenter"].text, i % 2 == 0 ? "DX9Ex" : "DXVA-HD");
    EXPECT_EQ(host["newImages"].number, static_cast<double>(report_.hosts[i].newImages));
    EXPECT_GT(host["newImages"].number, 0);
    EXPECT_EQ(host["unstamped"].number, 0) << "every image the engine renders is stamped";
    EXPECT_EQ(host["errors"].number, 0);
    EXPECT_EQ(host["latencyMs"]["samples"].number, host["newImages"].number);
    EXPECT_EQ(host["stream"].number, report_.hosts[i].engine.stream);
    EXPECT_GT(host["stream"].number, 0);
  }
}

TEST_F(PlayerReportTest, WhatEachHostShowsIsPlausible) {
  Run();
  const double runMs = report_.seconds * 1000;
  for (const HostReport& host : report_.hosts) {
    SCOPED_TRACE("host " + std::to_string(host.index));
    ASSERT_TRUE(host.hasEngineStats);
    // A host shows at most one new image a frame and none its source has not made: at most as
    // many as the slower of the two. Where the clock outruns the source (as it does at 120
    // frames/s, unless a slow build cannot keep it), it repeats images in between. How close it
    // comes to that rate depends on how the machine schedules the source and the UI thread, so
    // it is a figure for the player's report, not a bound here; what is counted must add up.
    const double expected = std::min(host.engine.framesPerSecond, report_.achievedFps);
    EXPECT_GT(host.newImages, 0u);
    EXPECT_LT(host.shownPerSecond, expected * 1.2 + 1);
    EXPECT_LE(host.newImages + host.skipped, host.engine.framesProduced)
        << "every image shown or passed over was made by the source";
    if (report_.achievedFps > 2 * host.engine.framesPerSecond) {
      EXPECT_GT(host.repeats, host.newImages);
    }
    EXPECT_LE(host.newImages + host.repeats, report_.frames - report_.warmUpFrames);
    EXPECT_GT(host.latencyMs.count, 0u);
    EXPECT_GE(host.latencyMs.p50, 0) << "shown before its source made it";
    EXPECT_LE(host.latencyMs.p50, host.latencyMs.p95);
    EXPECT_LE(host.latencyMs.p95, host.latencyMs.max);
    EXPECT_LT(host.latencyMs.max, runMs);
    // The newest image is shown at the next frame: it waits about a frame period at most,
    // plus that frame's work.
    const double period = 1000 / report_.achievedFps;
    EXPECT_LT(host.latencyMs.p50, 2 * period + report_.frameWorkMs.max);
  }
}

TEST_F(PlayerReportTest, TheTextReportFitsAHundredColumnsAndNamesItsFigures) {
  Run();
  const std::string text = out_.str();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    EXPECT_LE(line.size(), 100u) << line;
  for (const char* figure :
       {"rate:", "frame work ms: p50", "p95", "p99", "max", "late", "our controls", "renderFrame",
        "composition wait", "render thread", "image copies/s", "shown/s", "repeats", "skipped",
        "latency", "memory pressure:", " MB", "log lines: info"})
    EXPECT_THAT(text, HasSubstr(figure));
  EXPECT_EQ(text.find("BELOW TARGET") != std::string::npos, report_.belowTarget);
  // Every column of the host table is explained in the legend.
  const std::string legend = Legend();
  for (const char* column :
       {"host kind id", "src/s", "shown/s", "repeats", "skipped", "latency", "errors"})
    EXPECT_THAT(legend, HasSubstr(column));
  EXPECT_THAT(Usage(), HasSubstr(legend));
}

TEST(PlayerRepetitionsTest, EachRunIsReportedWithTheSpreadAndItsSamplesInTheCsv) {
  PlayerOptions options;
  options.hosts = 2;
  options.fps = 59.94;  // printed as given
  options.frames = 90;
  options.repetitions = 3;
  options.size = SizeDip{320, 180};
  options.snapshot.clear();
  const testing::ScratchDirectory files;
  options.jsonPath = files.Path("player-repetitions.json");
  options.csvPath = files.Path("player-repetitions.csv");
  std::ostringstream out;

  const PlayerReport report = RunPlayer(options, out);

  ASSERT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  const std::string text = out.str();
  for (const char* line : {"repetition 1 of 3:", "repetition 3 of 3:", "target 59.94)",
                           "over 3 runs:", "rate frames/s", "frame work p99 ms", "latency p95 ms"})
    EXPECT_THAT(text, HasSubstr(line));
  ASSERT_EQ(report.repetitions.size(), 3u);
  // The hosts are rebuilt each time: each run registers new controls (ids are not reused) and
  // leaves none.
  EXPECT_GT(report.hosts[0].id, 2) << "the third run's first host, after the first two runs'";
  EXPECT_TRUE(report.shutdownClean);
  std::vector<double> rates;
  for (const RunFigures& run : report.repetitions)
    rates.push_back(run.achievedFps);
  EXPECT_EQ(report.aggregate.runs, 3u);
  EXPECT_EQ(report.aggregate.achievedFps.min, *std::min_element(rates.begin(), rates.end()));
  EXPECT_EQ(report.aggregate.achievedFps.max, *std::max_element(rates.begin(), rates.end()));

  std::string error;
  const std::optional<JsonValue> json = JsonValue::Parse(ReadFile(options.jsonPath), error);
  ASSERT_TRUE(json) << error;
  ASSERT_EQ((*json)["repetitions"].items.size(), 3u);
  EXPECT_NEAR((*json)["repetitions"].items[1]["achievedFps"].number, rates[1], 1e-3);
  EXPECT_NEAR((*json)["aggregate"]["achievedFps"]["mean"].number, report.aggregate.achievedFps.mean,
              1e-3);
  EXPECT_EQ((*json)["aggregate"]["runs"].number, 3);

  // One frame row per measured frame of each run, and one host row per host and whole second
  // measured (the runs last about a second and a half: one each).
  std::ifstream csv(options.csvPath);
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line + "\n", CsvReport::Header());
  std::map<std::string, int> frameRows;
  int hostRows = 0;
  while (std::getline(csv, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');)
      fields.push_back(field);
    if (line.ends_with(","))
      fields.emplace_back();
    ASSERT_EQ(fields.size(), 16u) << line;
    if (fields[0] == "frame") {
      ++frameRows[fields[1]];
      EXPECT_GT(std::stod(fields[4]), 0) << line;
    } else {
      ASSERT_EQ(fields[0], "host") << line;
      ++hostRows;
      EXPECT_GT(std::stoi(fields[12]), 0) << "new images: " << line;
    }
  }
  // Each run's warm-up is a fifth of its frames, or less where half a second ends it first.
  EXPECT_EQ(frameRows.size(), 3u);
  for (const auto& [repetition, rows] : frameRows) {
    EXPECT_GE(rows, 90 - 18) << "run " << repetition;
    EXPECT_LE(rows, 90) << "run " << repetition;
  }
  EXPECT_EQ(frameRows["3"], 90 - static_cast<int>(report.warmUpFrames)) << "the last run's";
  EXPECT_GE(hostRows, 3 * 2);
}

TEST(AggregateTest, SpreadIsThatOfTheRunsFigures) {
  struct Case {
    std::vector<double> rates;
    Spread spread;
  };
  const Case cases[] = {
      {.rates = {60}, .spread = {.mean = 60, .median = 60, .stddev = 0, .min = 60, .max = 60}},
      {.rates = {4, 1, 3, 2},
       .spread = {.mean = 2.5, .median = 2.5, .stddev = 1.2909944, .min = 1, .max = 4}},
      {.rates = {10, 30, 20},
       .spread = {.mean = 20, .median = 20, .stddev = 10, .min = 10, .max = 30}},
  };
  for (const Case& c : cases) {
    std::vector<RunFigures> runs;
    for (const double rate : c.rates)
      runs.push_back(RunFigures{.achievedFps = rate, .latencyP95Ms = rate * 2});
    const Aggregate aggregate = Aggregate::Of(runs);
    EXPECT_EQ(aggregate.runs, c.rates.size());
    EXPECT_DOUBLE_EQ(aggregate.achievedFps.mean, c.spread.mean);
    EXPECT_DOUBLE_EQ(aggregate.achievedFps.median, c.spread.median);
    EXPECT_NEAR(aggregate.achievedFps.stddev, c.spread.stddev, 1e-6);
    EXPECT_EQ(aggregate.achievedFps.min, c.spread.min);
    EXPECT_EQ(aggregate.achievedFps.max, c.spread.max);
    EXPECT_DOUBLE_EQ(aggregate.latencyP95Ms.mean, 2 * c.spread.mean) << "each figure its own";
  }
}

TEST(JsonReportTest, StringsAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a \"b\"", "\"a \\\"b\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nfeed\ttab\rreturn", "\"line\\nfeed\\ttab\\rreturn\""},
      {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // UTF-8 passes as it is
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(JsonReport::Quote(text), quoted);
    std::string error;
    const auto parsed = JsonValue::Parse(JsonReport::Quote(text), error);
    ASSERT_TRUE(parsed) << error;
    if (text.find('\xc3') == std::string::npos) {
      EXPECT_EQ(parsed->text, text);
    }
  }
}

}  // namespace
}  // namespace player
