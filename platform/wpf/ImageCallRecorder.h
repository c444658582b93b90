#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wpf/D3DImage.h"

namespace platform::wpf {

// One call made on a D3DImage or on an element's size, as the recorder saw it.
struct ImageCall {
  enum class Kind : std::uint8_t {
    kLock,
    kTryLock,
    kUnlock,
    kSetBackBuffer,
    kAddDirtyRect,
    kSetWidth,
    kSetHeight,
    kMark,  // an entry of the test's own, in the same order (a renderer call, say)
  };
  Kind kind = Kind::kMark;
  const void* object = nullptr;  // the image or element called
  std::intptr_t surface = 0;     // kSetBackBuffer
  Int32Rect rect;                // kAddDirtyRect
  double value = 0;              // kSetWidth, kSetHeight
  std::string mark;              // kMark
};

// Records, in order, the calls that images and elements receive while it exists, so that a test
// can pin the order of a frame's steps (lock, sizing, back buffer, dirty rectangle, unlock) and
// their arguments. One recorder at a time; the stand-ins note their calls with one line each.
// Any thread.
class ImageCallRecorder {
 public:
  ImageCallRecorder();
  ~ImageCallRecorder();
  ImageCallRecorder(const ImageCallRecorder&) = delete;
  ImageCallRecorder& operator=(const ImageCallRecorder&) = delete;

  // Adds an entry of the test's own.
  void Mark(std::string label);
  std::vector<ImageCall> Calls() const;
  void Clear();
  // Runs `action` on the calling thread each time a call is noted, after noting it and before
  // the call does its work: a test acts at that point of a frame. Set before the calls begin.
  void OnEachCall(std::function<void(const ImageCall&)> action) { onEachCall_ = std::move(action); }

  // The stand-ins' hook: records `call` if a recorder exists.
  static void Note(ImageCall::Kind kind, const void* object, std::intptr_t surface = 0,
                   Int32Rect rect = {}, double value = 0);

 private:
  void Add(ImageCall call);

  mutable std::mutex mutex_;
  std::vector<ImageCall> calls_;                      // guarded by mutex_
  std::function<void(const ImageCall&)> onEachCall_;  // set before the calls it sees

  static std::atomic<ImageCallRecorder*> sActive;
};

}  // namespace platform::wpf
