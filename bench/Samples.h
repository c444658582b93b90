#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace orvex::bench {

// The per-round figures of the paired benchmarks, pooled over every repetition of the run under
// one key, for the summary. Main thread only.
void AddSamples(const std::string& key, const std::vector<double>& values);
// The pooled figures of `key`, or nullptr if none were added.
const std::vector<double>* Samples(const std::string& key);

// A figure's median with its quartiles, over `count` rounds.
struct Spread {
  double p25 = 0;
  double p50 = 0;
  double p75 = 0;
  std::size_t count = 0;
};
// Empty values give a count of 0.
Spread SpreadOf(std::vector<double> values);

// The per-round figures of one run of a paired benchmark, in named series ("ours", "base", ...):
// pooled under "KEY#SERIES" when the run ends, and each series' median of this run shown as a
// counter. Key: the summary's name of the figure, the same in every repetition.
class RoundFigures {
 public:
  RoundFigures(benchmark::State& state, std::string key);
  ~RoundFigures();
  RoundFigures(const RoundFigures&) = delete;
  RoundFigures& operator=(const RoundFigures&) = delete;

  void Add(const std::string& series, double value) { series_[series].push_back(value); }

 private:
  benchmark::State& state_;
  const std::string key_;
  std::map<std::string, std::vector<double>> series_;
};

}  // namespace orvex::bench
