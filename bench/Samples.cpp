/*
 * Pools per-round figures in one process-wide map and reduces them to quartiles. A RoundFigures
 * gathers one run's series, and its destructor appends them to the pool and sets the run's
 * counters, so the pool lacks a run's figures until that object is gone.
 */
#include "bench/Samples.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace orvex::bench {

namespace {
std::map<std::string, std::vector<double>>& Store() {
  static std::map<std::string, std::vector<double>> store;
  return store;
}

// Linear interpolation between the two nearest ranks, over sorted values.
double Quantile(const std::vector<double>& sorted, double q) {
  // The values must not be empty, or size() - 1 wraps around. For four values and q = 0.25 the
  // rank is 0.75, three quarters of the way from the first to the second.
  const double rank = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  // Clamped because a rank on the last value has no neighbour above.
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = rank - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}
}  // namespace

void AddSamples(const std::string& key, const std::vector<double>& values) {
  auto& pooled = Store()[key];
  pooled.insert(pooled.end(), values.begin(), values.end());
}

const std::vector<double>* Samples(const std::string& key) {
  auto it = Store().find(key);
  return it == Store().end() ? nullptr : &it->second;
}

Spread SpreadOf(std::vector<double> values) {
  if (values.empty())
    return {};
  std::sort(values.begin(), values.end());
  return {Quantile(values, 0.25), Quantile(values, 0.5), Quantile(values, 0.75), values.size()};
}

RoundFigures::RoundFigures(benchmark::State& state, std::string key)
    : state_(state), key_(std::move(key)) {}

RoundFigures::~RoundFigures() {
  for (auto& [series, values] : series_) {
    AddSamples(key_ + "#" + series, values);
    state_.counters[series] = SpreadOf(values).p50;
  }
}

}  // namespace orvex::bench
