#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace fuzz {

// A second thread that holds a lock for the fuzzing thread, step by step: Run returns once the
// other thread has done what it was given, so every input still replays exactly. Together with
// timed waits that expire at once, a lock held here looks to the presenter like one held past
// its wait.
class Holder {
 public:
  Holder() : thread_([this] { Serve(); }) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    Run(nullptr);
    thread_.join();
  }

  // Runs `work` on the holder's thread and waits for it; null ends the thread.
  void Run(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    work_ = std::move(work);
    stop_ = !work_;
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_; });
  }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_; });
      if (stop_) {
        pending_ = false;
        changed_.notify_all();
        return;
      }
      work_();
      pending_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> work_;
  bool pending_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace fuzz
