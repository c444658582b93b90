#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "renderer/ControlStats.h"
#include "renderer/EngineLog.h"
#include "renderer/Registrations.h"
#include "renderer/SampleRenderer.h"

namespace renderer {

using orvex::base::Mutex;
using orvex::base::MutexLock;

// A small video engine that really renders: for every control registered with the library it
// runs a SampleRenderer (a moving test pattern of its own, on a thread of its own) and talks to
// the control as the renderer library does towards that control type. Stream n (1 upward, in
// registration order) runs at framesPerSecond[(n - 1) % size].
//
// Start and Stop on any thread; Stop (and the destructor) not while a frame of one of the
// controls is running. Registration and removal may happen on any thread: a removal returns
// only once that control's renderer has stopped, so no callback reaches a control after it.
class SampleEngine final : public RegistrationListener {
 public:
  struct Options {
    std::uint32_t streamWidth = 640;
    std::uint32_t streamHeight = 360;
    std::vector<double> framesPerSecond = {30, 25, 50, 24};
    EngineLogSink logSink;
  };

  explicit SampleEngine(Options options);
  SampleEngine(const SampleEngine&) = delete;
  SampleEngine& operator=(const SampleEngine&) = delete;
  ~SampleEngine();

  // Listens for registrations and takes on those already in place.
  void Start() ORVEX_EXCLUDES(mutex_);
  // Stops every renderer; a control still registered is told its renderer is gone. Then stops
  // listening.
  void Stop() ORVEX_EXCLUDES(mutex_);

  // Every control the engine took on, in registration order, removed ones included.
  std::vector<ControlStats> Stats() const ORVEX_EXCLUDES(mutex_);
  // Renderers not yet stopped.
  std::size_t RunningCount() const ORVEX_EXCLUDES(mutex_);
  // Time every renderer spent inside renderFrame so far: Stats()'s sum, without allocating.
  std::uint64_t RenderNanoseconds() const ORVEX_EXCLUDES(mutex_);

  void OnAdded(const Registration& registration) override ORVEX_EXCLUDES(mutex_);
  void OnRemoving(const Registration& registration) override ORVEX_EXCLUDES(mutex_);

 private:
  SampleRenderer::Format FormatOf(std::uint32_t stream) const;
  // The running renderer for `record`, or null.
  SampleRenderer* Find(const WindowsVideoControlDetails* record) const ORVEX_REQUIRES(mutex_);

  const Options options_;
  mutable Mutex mutex_;
  // Kept until the engine goes, so that reports outlive removal; never erased, so a pointer
  // taken under the lock stays good after it.
  std::vector<std::unique_ptr<SampleRenderer>> renderers_ ORVEX_GUARDED_BY(mutex_);
  std::uint32_t nextStream_ ORVEX_GUARDED_BY(mutex_) = 1;
  bool listening_ ORVEX_GUARDED_BY(mutex_) = false;
};

}  // namespace renderer
