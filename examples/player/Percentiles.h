#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace player {

// Nearest-rank percentiles of a set of samples.
struct Percentiles {
  double p50 = 0;
  double p95 = 0;
  double p99 = 0;
  double max = 0;
  std::size_t count = 0;

  // Sorts `samples` in place; all zeros when there are none.
  static Percentiles Of(std::vector<double>& samples) {
    Percentiles result;
    result.count = samples.size();
    if (samples.empty())
      return result;
    std::sort(samples.begin(), samples.end());
    auto rank = [&](double p) {
      const auto index = static_cast<std::size_t>(std::ceil(p * samples.size()));
      return samples[std::clamp<std::size_t>(index, 1, samples.size()) - 1];
    };
    result.p50 = rank(0.50);
    result.p95 = rank(0.95);
    result.p99 = rank(0.99);
    result.max = samples.back();
    return result;
  }
};

}  // namespace player
