#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "platform/runtime/Object.h"

namespace platform::wpf {

class D3DImage;

// The process's render thread, as WPF's: after each frame it copies the back buffer of every
// image that was unlocked dirty into the image's front buffer, holding the image (its
// availability) while it copies. A UI thread therefore pays only for marking an image dirty, and
// a lock that the image's thread asks for meanwhile waits, or times out, for the copy.
class CompositionThread {
 public:
  // UI thread: an image whose lock count returned to 0 with a dirty rectangle, to be copied after
  // the calling thread's current frame. Allocates nothing once the list has grown to its size.
  static void MarkForComposition(D3DImage& image);
  // UI thread, at the end of each frame (the frame clock calls it after raising Rendering): hands
  // the images marked on this thread to the render thread. Nothing marked: no lock, no work.
  static void SubmitFrame();
  // Any thread except the render thread: waits until every frame submitted so far has been
  // composed. For tests and the sample application, which read front buffers. The caller must
  // not hold an image's lock: the copy would wait for it.
  static void WaitForComposition();
  // Submits the calling thread's marked images and waits for their composition.
  static void ComposeNow() {
    SubmitFrame();
    WaitForComposition();
  }

  // What the render thread has done since the process started; for the sample application's
  // report. Any thread; takes the render thread's lock, so read it once a frame at most.
  struct Stats {
    std::uint64_t passes = 0;              // times the render thread woke and composed its work
    std::uint64_t imagesComposed = 0;      // back-to-front copies (or clears) it made
    std::uint64_t composeNanoseconds = 0;  // its time in those passes
    // When its latest pass ended: the steady clock's time since its epoch, in nanoseconds.
    std::int64_t lastPassEndNanoseconds = 0;
  };
  static Stats GetStats();

 private:
  CompositionThread();
  static CompositionThread& Instance();
  void Submit(std::vector<runtime::Ref<D3DImage>>& images) ORVEX_EXCLUDES(mutex_);
  void Wait() ORVEX_EXCLUDES(mutex_);
  void Run() ORVEX_EXCLUDES(mutex_);

  orvex::base::Mutex mutex_;
  std::condition_variable_any changed_;
  // Images handed over and not yet taken by the render thread; each keeps its image alive.
  std::vector<runtime::Ref<D3DImage>> submitted_ ORVEX_GUARDED_BY(mutex_);
  std::uint64_t framesSubmitted_ ORVEX_GUARDED_BY(mutex_) = 0;
  std::uint64_t framesComposed_ ORVEX_GUARDED_BY(mutex_) = 0;
  Stats stats_ ORVEX_GUARDED_BY(mutex_);
  std::thread
      thread_;  // started last, with the fields above; detached, runs as long as the process
};

namespace testing {
// Called on the render thread while it holds an image for its copy, before copying; a test
// blocks here to keep the image held. Set and cleared while no composition runs.
void SetCompositionCopyHook(std::function<void(D3DImage&)> hook);
// The image's side of the hook: runs it, if one is set.
void RunCompositionCopyHook(D3DImage& image);
}  // namespace testing

}  // namespace platform::wpf
