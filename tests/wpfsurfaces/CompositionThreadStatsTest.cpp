// What the render thread reports of its work: passes (not frames), images copied, and the time
// its passes took and when the latest ended.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/runtime/GC.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "tests/support/TestSurfaces.h"

namespace {

using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::CompositionThread;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::FrameClock;
using platform::wpf::Int32Rect;

// Reads the steady clock as a plain count, so that a reading can be compared directly with
// lastPassEndNanoseconds; the bounds below hold only if both come from the same clock.
std::int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Notes when each copy starts; while closed, stops the render thread in its first copy.
class CopyRecorder {
 public:
  // The hook captures `this`, so the recorder must outlive every copy that may call it. It notes
  // the time before it waits, which lets WaitForCopy return while the copy is still stopped.
  explicit CopyRecorder(bool open) : open_(open) {
    platform::wpf::testing::SetCompositionCopyHook([this](D3DImage&) {
      std::unique_lock lock(mutex_);
      copyStarts_.push_back(NowNanoseconds());
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    });
  }
  // The order matters: a closed recorder must open first or the wait would never end, and the hook
  // may go only when no copy can still be inside it.
  ~CopyRecorder() {
    Open();
    CompositionThread::WaitForComposition();
    platform::wpf::testing::SetCompositionCopyHook(nullptr);
  }
  // Needs a frame with a dirty image already submitted; otherwise no copy starts and this blocks
  // for good.
  void WaitForCopy() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !copyStarts_.empty(); });
  }
  void Open() {
    {
      // Set under the mutex, so that the hook cannot test open_, miss the notification and then
      // sleep on.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  std::vector<std::int64_t> CopyStarts() {
    std::lock_guard lock(mutex_);
    return copyStarts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int64_t> copyStarts_;
  // Goes from false to true and never back: once opened, later copies pass without stopping.
  bool open_;
};

class CompositionThreadStatsTest : public ::testing::Test {
 protected:
  CompositionThreadStatsTest() : surface_(test_surfaces::CreateSurface(4, 2)) {
    for (Ref<D3DImage>& image : images_) {
      image->Lock();
      image->SetBackBuffer(D3DResourceType::IDirect3DSurface9, test_surfaces::Address(surface_),
                           true);
      image->Unlock();
    }
    // Lets work left over from attaching finish before a test takes its first Stats.
    CompositionThread::WaitForComposition();
  }
  ~CompositionThreadStatsTest() override {
    CompositionThread::ComposeNow();
    for (Ref<D3DImage>& image : images_)
      image = nullptr;
    platform::runtime::GC::Collect();  // the images give back their references
    surface_->Release();
  }
  void MarkDirty(D3DImage& image) {
    image.Lock();
    image.AddDirtyRect(Int32Rect{0, 0, 4, 2});
    image.Unlock();
  }

  IDirect3DSurface9* surface_;
  Ref<D3DImage> images_[3] = {New<D3DImage>(96.0, 96.0), New<D3DImage>(96.0, 96.0),
                              New<D3DImage>(96.0, 96.0)};
};

TEST_F(CompositionThreadStatsTest, OnePassCopiesAFramesImagesAndIsTimedAroundThem) {
  // The counters belong to the thread and not to a test, so the tests compare differences.
  const CompositionThread::Stats before = CompositionThread::GetStats();
  CopyRecorder recorder(/*open=*/true);
  MarkDirty(*images_[0]);
  MarkDirty(*images_[1]);
  FrameClock::Tick();
  CompositionThread::WaitForComposition();
  const std::int64_t afterWait = NowNanoseconds();

  const CompositionThread::Stats after = CompositionThread::GetStats();
  EXPECT_EQ(after.passes - before.passes, 1u);
  EXPECT_EQ(after.imagesComposed - before.imagesComposed, 2u);
  const std::vector<std::int64_t> starts = recorder.CopyStarts();
  ASSERT_EQ(starts.size(), 2u);
  // The pass ended after its last copy began and before the wait returned, and lasted at least
  // from its first copy to its end.
  EXPECT_GE(after.lastPassEndNanoseconds, starts.back());
  EXPECT_LE(after.lastPassEndNanoseconds, afterWait);
  // With copies starting at 100 and 130 and the pass ending at 150, composeNanoseconds must grow
  // by at least 50. The unsigned cast needs an end no earlier than the first copy.
  EXPECT_GE(after.composeNanoseconds - before.composeNanoseconds,
            static_cast<std::uint64_t>(after.lastPassEndNanoseconds - starts.front()));

  // A frame that marked nothing wakes no pass.
  FrameClock::Tick();
  CompositionThread::WaitForComposition();
  const CompositionThread::Stats idle = CompositionThread::GetStats();
  EXPECT_EQ(idle.passes, after.passes);
  EXPECT_EQ(idle.imagesComposed, after.imagesComposed);
  EXPECT_EQ(idle.lastPassEndNanoseconds, after.lastPassEndNanoseconds);
}

TEST_F(CompositionThreadStatsTest, FramesSubmittedWhileThePassRunsAreComposedInOneMorePass) {
  const CompositionThread::Stats before = CompositionThread::GetStats();
  CopyRecorder recorder(/*open=*/false);
  MarkDirty(*images_[0]);
  FrameClock::Tick();
  // Without this wait the first pass might start late and take images_[1] too, and the count of
  // passes would vary.
  recorder.WaitForCopy();  // the first pass holds images_[0]
  // Another image on purpose: Lock on images_[0] would block this thread while the closed recorder
  // keeps the render thread in its copy.
  MarkDirty(*images_[1]);
  FrameClock::Tick();
  MarkDirty(*images_[2]);
  FrameClock::Tick();
  recorder.Open();
  CompositionThread::WaitForComposition();

  const CompositionThread::Stats after = CompositionThread::GetStats();
  EXPECT_EQ(recorder.CopyStarts().size(), 3u);
  EXPECT_EQ(after.passes - before.passes, 2u) << "three frames, the last two in one pass";
  EXPECT_EQ(after.imagesComposed - before.imagesComposed, 3u);
}

}  // namespace
