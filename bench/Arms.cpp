/*
 * Swaps handlers on the frame clock and waits out each timed frame's copy, with current_ and
 * marked_ mirroring what is subscribed, so handlers must change only through Use.
 */
#include "bench/Arms.h"

#include <thread>

#include "platform/wpf/CompositionTarget.h"

namespace orvex::bench {

using platform::wpf::CompositionTarget;

FrameArms::FrameArms(const platform::wpf::EventHandler& resident, platform::wpf::D3DImage* image)
    : image_(image),
      resident_(resident),
      mark_(platform::runtime::New<Mark>()),
      markHandler_(platform::wpf::EventHandler::Bind<&Mark::onRendering>(mark_.get())),
      current_(resident) {}

FrameArms::~FrameArms() {
  platform::wpf::CompositionThread::WaitForComposition();
  Use(resident_, false);
}

void FrameArms::Use(const platform::wpf::EventHandler& handler, bool marked) {
  if (handler == current_ && marked == marked_)
    return;
  // The mark comes off even when wanted again: left in place, it would precede the new handler and
  // stamp the time before that handler ran.
  if (marked_)
    CompositionTarget::Rendering.Remove(markHandler_);
  CompositionTarget::Rendering.Remove(current_);
  CompositionTarget::Rendering.Add(handler);
  if (marked)
    CompositionTarget::Rendering.Add(markHandler_);
  current_ = handler;
  marked_ = marked;
}

void FrameArms::AwaitComposition(std::uint64_t passes) {
  // About a millisecond of polling covers a 1080p copy; a frame that marked nothing dirty starts
  // no pass, and the blocking wait below then returns at once.
  constexpr int kPolls = 20000;
  // `passes` was read before the frame, so a pass that has already finished ends the loop at once.
  for (int i = 0; i < kPolls && platform::wpf::CompositionThread::GetStats().passes == passes; ++i)
    std::this_thread::yield();
  platform::wpf::CompositionThread::WaitForComposition();
}

void FrameArms::CopyUntimed() {
  image_->Lock();
  image_->AddDirtyRect(platform::wpf::Int32Rect{0, 0, image_->PixelWidth(), image_->PixelHeight()});
  image_->Unlock();
  // Runs after the frame's own tick, so the image must be handed over here.
  platform::wpf::CompositionThread::SubmitFrame();
}

}  // namespace orvex::bench
