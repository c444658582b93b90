#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "bridge/RegistrationRecord.h"

namespace test_support {

// Stops the thread that stores a record's window just before its store, the first time it does,
// runs `onOtherThread` to its end on a thread of its own, then `whileStopped` on the stopped
// thread, and lets the store go on. One at a time.
class WindowStoreSeam {
 public:
  WindowStoreSeam(std::function<void()> onOtherThread, std::function<void()> whileStopped = {})
      : onOtherThread_(std::move(onOtherThread)), whileStopped_(std::move(whileStopped)) {
    active_.store(this);
    ORVEX::WindowsVideoControl::RegistrationRecord::SetWindowStoreSeamForTesting(&OnStore);
  }
  ~WindowStoreSeam() {
    ORVEX::WindowsVideoControl::RegistrationRecord::SetWindowStoreSeamForTesting(nullptr);
    active_.store(nullptr);
  }
  WindowStoreSeam(const WindowStoreSeam&) = delete;
  WindowStoreSeam& operator=(const WindowStoreSeam&) = delete;

  // Whether a store reached the seam and the other thread's work ran there.
  bool Ran() const { return ran_.load(); }

 private:
  static void OnStore() {
    WindowStoreSeam* seam = active_.load();
    if (seam == nullptr || seam->ran_.exchange(true))
      return;
    std::thread(seam->onOtherThread_).join();
    if (seam->whileStopped_)
      seam->whileStopped_();
  }

  std::function<void()> onOtherThread_;
  std::function<void()> whileStopped_;
  std::atomic<bool> ran_{false};
  static inline std::atomic<WindowStoreSeam*> active_{nullptr};
};

}  // namespace test_support
