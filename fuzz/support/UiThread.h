#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace fuzz {

// A second UI thread beside the fuzzing thread, with its own dispatcher and frame clock, driven
// step by step: Run hands it a step and waits until the step is done. While the fuzzing thread
// waits, the second thread may hand a step back with Call (the fuzzing thread's own step, at a
// seam where the second thread stopped), which the fuzzing thread runs before it waits on. One of
// the two runs at a time, so an input still replays exactly.
//
// The hand-over is one atomic word, sequentially consistent: each store of it publishes the step
// (or its end) and everything the thread did before it to the side that waits on it.
class UiThread {
 public:
  UiThread() : thread_([this] { Serve(); }) {}
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;
  ~UiThread() {
    Hand(kStop);
    thread_.join();
  }

  // The fuzzing thread: runs `step` on this thread and waits for it, running what it hands back.
  void Run(std::function<void()> step) {
    step_ = std::move(step);
    Hand(kStep);
    for (;;) {
      const Turn turn = WaitFor([](Turn t) { return t == kDone || t == kCall; });
      if (turn == kDone)
        return;
      std::exchange(call_, nullptr)();
      Hand(kCalled);
    }
  }

  // This thread, inside a step that Run gave it: runs `step` on the fuzzing thread and waits.
  void Call(std::function<void()> step) {
    call_ = std::move(step);
    Hand(kCall);
    WaitFor([](Turn t) { return t == kCalled; });
  }

 private:
  enum Turn : std::uint32_t { kIdle, kStep, kDone, kCall, kCalled, kStop };

  void Serve() {
    for (;;) {
      if (WaitFor([](Turn t) { return t == kStep || t == kStop; }) == kStop)
        return;
      std::exchange(step_, nullptr)();
      Hand(kDone);
    }
  }

  void Hand(Turn turn) {
    turn_.store(turn);
    turn_.notify_all();
  }

  template <class Ready>
  Turn WaitFor(Ready ready) {
    for (;;) {
      const Turn turn = turn_.load();
      if (ready(turn))
        return turn;
      turn_.wait(turn);
    }
  }

  std::atomic<Turn> turn_{kIdle};
  std::function<void()> step_;  // written before kStep, read after it
  std::function<void()> call_;  // written before kCall, read after it
  std::thread thread_;
};

}  // namespace fuzz
