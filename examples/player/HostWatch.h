#pragma once

#include <cstdint>
#include <vector>

namespace platform::wpf {
class D3DImage;
}

namespace player {

// What one host showed, frame by frame: after each composition frame the player reads the
// stamp of the image that the host's D3DImage presented (from its back buffer, whose pixels the
// presentation has just copied to the front) and counts new images, repeats and skipped source
// frames, and the source-to-display latency of each new image. UI thread.
class HostWatch {
 public:
  explicit HostWatch(std::size_t expectedFrames) { latenciesMs_.reserve(expectedFrames / 4 + 16); }

  // After a composition frame that ended at `nowNanoseconds` (steady_clock). `measure` is false
  // during the warm-up: the image is followed but nothing is counted. `image` may be null (no
  // presenter, or none made yet).
  void Observe(const platform::wpf::D3DImage* image, std::int64_t nowNanoseconds, bool measure);

  std::uint64_t NewImages() const noexcept { return newImages_; }
  std::uint64_t Repeats() const noexcept { return repeats_; }
  std::uint64_t Skipped() const noexcept { return skipped_; }
  // Presented images without an intact stamp (too small to carry one).
  std::uint64_t Unstamped() const noexcept { return unstamped_; }
  // New images counted since the warm-up and the whole run: for the live window's labels.
  std::uint64_t NewImagesEver() const noexcept { return newImagesEver_; }
  // Latency of each new image counted, ms, in the order shown.
  std::vector<double>& LatenciesMs() noexcept { return latenciesMs_; }

  // What one second of the measured span showed: its counts, and its images' latencies as a
  // range of LatenciesMs().
  struct Second {
    std::uint64_t newImages = 0;
    std::uint64_t repeats = 0;
    std::size_t firstLatency = 0;
    std::size_t endLatency = 0;
  };
  // Ends the current second of the measured span.
  void EndSecond();
  const std::vector<Second>& Seconds() const noexcept { return seconds_; }

 private:
  std::uint64_t presents_ = 0;  // the image's presentation count at the last frame
  std::uint64_t frame_ = 0;     // the serial of the image shown, 0 before the first
  std::uint64_t newImages_ = 0;
  std::uint64_t newImagesEver_ = 0;
  std::uint64_t repeats_ = 0;
  std::uint64_t skipped_ = 0;
  std::uint64_t unstamped_ = 0;
  std::vector<double> latenciesMs_;
  std::vector<Second> seconds_;
  Second secondStart_;  // the counts when the current second began
};

}  // namespace player
