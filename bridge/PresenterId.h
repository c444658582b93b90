#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace ORVEX::WindowsVideoControl {

// Presenter ids: each presenter class counts its own from 1, wrapping after 4294967295 to 1; 0 is
// never given out. Constructors on any UI thread take ids from their class's one counter.
//
// Taking an id is one read-and-advance that no other construction interleaves: the counter's
// value is the id, and the counter moves on to the next id, past 0, in the same step. A counter
// left at 0 even for a moment would hand 0 (or a duplicate) to a construction on another thread.
// Sequentially consistent, the default: the counter orders nothing else.
inline std::uint32_t TakePresenterId(std::atomic<std::uint32_t>& nextId) noexcept {
  std::uint32_t observed = nextId.load();
  for (;;) {
    // A counter that reads 0 (only ever set so from outside) gives 1.
    const std::uint32_t id = observed == 0 ? 1 : observed;
    const std::uint32_t next = id == std::numeric_limits<std::uint32_t>::max() ? 1 : id + 1;
    if (nextId.compare_exchange_weak(observed, next))
      return id;
  }
}

}  // namespace ORVEX::WindowsVideoControl
