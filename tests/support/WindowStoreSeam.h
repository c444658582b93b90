#pragma once

#if !defined(ORVEX_ENABLE_TEST_SEAMS)
#error \
    "WindowStoreSeam needs a build with ORVEX_ENABLE_TEST_SEAMS (the seam suites' presenter build)"
#endif

#include <atomic>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

#include "base/TestSeam.h"

namespace test_support {

// The presenters' seams just before they store the window into their record.
inline constexpr std::string_view kWindowStoreSeams[] = {
    "DXVAVideoControl::onRendering window store",
    "DX9ExVideoControl::handOverWindow window store",
};

// Stops the thread that stores a record's window just before its store, the first time it does,
// runs `onOtherThread` to its end on a thread of its own, then `whileStopped` on the stopped
// thread, and lets the store go on. One at a time; installs the seams' handler for its lifetime.
class WindowStoreSeam {
 public:
  WindowStoreSeam(std::function<void()> onOtherThread, std::function<void()> whileStopped = {})
      : onOtherThread_(std::move(onOtherThread)),
        whileStopped_(std::move(whileStopped)),
        scope_([this](std::string_view name) { OnSeam(name); }) {}
  WindowStoreSeam(const WindowStoreSeam&) = delete;
  WindowStoreSeam& operator=(const WindowStoreSeam&) = delete;

  // Whether a store reached the seam and the other thread's work ran there.
  bool Ran() const { return ran_.load(); }

 private:
  void OnSeam(std::string_view name) {
    bool isStore = false;
    for (std::string_view store : kWindowStoreSeams)
      isStore |= name == store;
    if (!isStore || ran_.exchange(true))
      return;
    std::thread(onOtherThread_).join();
    if (whileStopped_)
      whileStopped_();
  }

  std::function<void()> onOtherThread_;
  std::function<void()> whileStopped_;
  std::atomic<bool> ran_{false};
  orvex::base::TestSeams::Scope scope_;
};

}  // namespace test_support
