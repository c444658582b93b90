#pragma once

namespace platform::runtime::testing {

// For searches that drive every thread step by step: while on, a timed wait that would have to
// wait (Monitor.TryEnter, D3DImage.TryLock) gives up at once, exactly as if its time had run out,
// so a lock held elsewhere costs no real time. Off by default; waits without a limit still wait.
void SetTimedWaitsExpireAtOnce(bool on) noexcept;
bool TimedWaitsExpireAtOnce() noexcept;

}  // namespace platform::runtime::testing
