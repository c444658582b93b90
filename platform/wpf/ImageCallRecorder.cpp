/*
 * Collects image and element calls into one ordered list through a single process-wide active
 * recorder. The static Note finds that recorder, builds an entry and appends it through Add, as
 * Mark does for labels; with no recorder it returns at once.
 */
#include "platform/wpf/ImageCallRecorder.h"

#include <stdexcept>
#include <utility>

namespace platform::wpf {

std::atomic<ImageCallRecorder*> ImageCallRecorder::sActive{nullptr};

ImageCallRecorder::ImageCallRecorder() {
  ImageCallRecorder* expected = nullptr;
  // On a throw the destructor does not run, so sActive still points at the first recorder.
  if (!sActive.compare_exchange_strong(expected, this))
    throw std::logic_error("Only one ImageCallRecorder may exist at a time.");
}

ImageCallRecorder::~ImageCallRecorder() {
  sActive.store(nullptr);
}

void ImageCallRecorder::Mark(std::string label) {
  ImageCall call;
  call.kind = ImageCall::Kind::kMark;
  call.mark = std::move(label);
  Add(std::move(call));
}

std::vector<ImageCall> ImageCallRecorder::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void ImageCallRecorder::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void ImageCallRecorder::Note(ImageCall::Kind kind, const void* object, std::intptr_t surface,
                             Int32Rect rect, double value) {
  ImageCallRecorder* recorder = sActive.load();
  if (recorder == nullptr)
    return;
  ImageCall call;
  call.kind = kind;
  call.object = object;
  call.surface = surface;
  call.rect = rect;
  call.value = value;
  // Runs outside mutex_, so the action may use Mark, Calls or Clear without deadlock. A Mark made
  // here lands ahead of the call itself.
  if (recorder->onEachCall_)
    recorder->onEachCall_(call);
  recorder->Add(std::move(call));
}

void ImageCallRecorder::Add(ImageCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace platform::wpf
