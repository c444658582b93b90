#include "platform/wpf/CompositionThread.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <utility>

#include "platform/wpf/D3DImage.h"

namespace platform::wpf {

namespace {

using MarkedImages = std::vector<runtime::Ref<D3DImage>>;

// Images marked on this UI thread during its current frame. A plain pointer per thread: a
// thread-local object with a destructor inside a DLL crashes at thread exit with the Windows
// toolchain. The lists are kept for the process's life, as the threads' dispatchers are.
thread_local MarkedImages* tMarked = nullptr;

MarkedImages& Marked() {
  if (tMarked == nullptr) [[unlikely]] {
    static std::mutex mutex;
    static auto* all = new std::vector<MarkedImages*>;
    auto* marked = new MarkedImages;
    std::lock_guard lock(mutex);
    all->push_back(marked);
    tMarked = marked;
  }
  return *tMarked;
}

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(D3DImage&)>& Hook() {
  static std::function<void(D3DImage&)> hook;
  return hook;
}

}  // namespace

// Room for this many images marked in one frame (or waiting across frames) before a list grows.
constexpr std::size_t kImagesReserved = 16;

CompositionThread::CompositionThread() {
  submitted_.reserve(kImagesReserved);
  thread_ = std::thread(&CompositionThread::Run, this);
  thread_.detach();
}

CompositionThread& CompositionThread::Instance() {
  // Never destroyed: the render thread runs until the process ends.
  static CompositionThread* instance = new CompositionThread;
  return *instance;
}

void CompositionThread::MarkForComposition(D3DImage& image) {
  MarkedImages& marked = Marked();
  if (marked.capacity() == 0)
    marked.reserve(kImagesReserved);  // once per UI thread
  marked.push_back(runtime::RefFromThis(&image));
}

void CompositionThread::SubmitFrame() {
  if (tMarked == nullptr || tMarked->empty())
    return;
  Instance().Submit(*tMarked);
}

void CompositionThread::WaitForComposition() {
  Instance().Wait();
}

CompositionThread::Stats CompositionThread::GetStats() {
  CompositionThread& instance = Instance();
  orvex::base::MutexLock lock(instance.mutex_);
  return instance.stats_;
}

void CompositionThread::Submit(std::vector<runtime::Ref<D3DImage>>& images) {
  {
    orvex::base::MutexLock lock(mutex_);
    // Moved over rather than swapped: every list keeps its own capacity, so that a frame
    // allocates nothing however far the render thread is behind (up to the reserved room).
    for (runtime::Ref<D3DImage>& image : images)
      submitted_.push_back(std::move(image));
    images.clear();
    ++framesSubmitted_;
  }
  changed_.notify_all();
}

void CompositionThread::Wait() {
  orvex::base::MutexLock lock(mutex_);
  const std::uint64_t frame = framesSubmitted_;
  while (framesComposed_ < frame)
    changed_.wait(mutex_);
}

void CompositionThread::Run() {
  // Swapped with submitted_, so both keep at least the reserved room.
  std::vector<runtime::Ref<D3DImage>> work;
  work.reserve(kImagesReserved);
  for (;;) {
    std::uint64_t frame = 0;
    {
      orvex::base::MutexLock lock(mutex_);
      while (submitted_.empty())
        changed_.wait(mutex_);
      work.swap(submitted_);
      frame = framesSubmitted_;
    }
    const auto started = std::chrono::steady_clock::now();
    for (runtime::Ref<D3DImage>& image : work)
      image->Compose();
    const std::uint64_t images = work.size();
    work.clear();
    const auto finished = std::chrono::steady_clock::now();
    const auto spent = finished - started;
    {
      orvex::base::MutexLock lock(mutex_);
      framesComposed_ = frame;
      ++stats_.passes;
      stats_.imagesComposed += images;
      stats_.composeNanoseconds += static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count());
      stats_.lastPassEndNanoseconds =
          std::chrono::duration_cast<std::chrono::nanoseconds>(finished.time_since_epoch()).count();
    }
    changed_.notify_all();
  }
}

namespace testing {

void SetCompositionCopyHook(std::function<void(D3DImage&)> hook) {
  std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}

void RunCompositionCopyHook(D3DImage& image) {
  std::function<void(D3DImage&)> hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (hook)
    hook(image);
}

}  // namespace testing

}  // namespace platform::wpf
