#include "renderer/SampleEngine.h"

#include <utility>

namespace renderer {

SampleEngine::SampleEngine(Options options) : options_(std::move(options)) {}

SampleEngine::~SampleEngine() {
  Stop();
}

SampleRenderer::Format SampleEngine::FormatOf(std::uint32_t stream) const {
  SampleRenderer::Format format;
  format.width = options_.streamWidth;
  format.height = options_.streamHeight;
  if (!options_.framesPerSecond.empty()) {
    format.framesPerSecond =
        options_.framesPerSecond[(stream - 1) % options_.framesPerSecond.size()];
  }
  return format;
}

void SampleEngine::Start() {
  {
    orvex::base::MutexLock lock(mutex_);
    if (listening_)
      return;
    listening_ = true;
  }
  Registrations::AddListener(this);
  // OnAdded skips a record that a registration racing with this loop has already brought.
  for (const Registration& registration : Registrations::Active())
    OnAdded(registration);
}

void SampleEngine::Stop() {
  std::vector<SampleRenderer*> running;
  {
    orvex::base::MutexLock lock(mutex_);
    if (!listening_)
      return;
    listening_ = false;  // no renderer starts from here on
    for (const auto& renderer : renderers_) {
      if (!renderer->Stopped())
        running.push_back(renderer.get());
    }
  }
  // Still listening: a removal racing with this waits in OnRemoving for the renderer's Stop, so
  // the record stays valid while the control is told.
  for (SampleRenderer* renderer : running)
    renderer->Stop(/*withdraw=*/true);
  Registrations::RemoveListener(this);
}

void SampleEngine::OnAdded(const Registration& registration) {
  SampleRenderer* renderer;
  {
    orvex::base::MutexLock lock(mutex_);
    if (!listening_ || Find(registration.record) != nullptr)
      return;
    const std::uint32_t stream = nextStream_++;
    renderers_.push_back(
        std::make_unique<SampleRenderer>(stream, registration, FormatOf(stream), options_.logSink));
    renderer = renderers_.back().get();
  }
  renderer->Start();
}

void SampleEngine::OnRemoving(const Registration& registration) {
  SampleRenderer* renderer;
  {
    orvex::base::MutexLock lock(mutex_);
    renderer = Find(registration.record);
  }
  // Joined without the engine's lock: the source thread may be inside a callback of the
  // control's, and reports must not wait for it.
  if (renderer != nullptr)
    renderer->Stop(/*withdraw=*/false);
}

SampleRenderer* SampleEngine::Find(const WindowsVideoControlDetails* record) const {
  for (const auto& renderer : renderers_) {
    if (renderer->Record() == record && !renderer->Stopped())
      return renderer.get();
  }
  return nullptr;
}

std::vector<ControlStats> SampleEngine::Stats() const {
  orvex::base::MutexLock lock(mutex_);
  std::vector<ControlStats> stats;
  stats.reserve(renderers_.size());
  for (const auto& renderer : renderers_)
    stats.push_back(renderer->Stats());
  return stats;
}

std::size_t SampleEngine::RunningCount() const {
  orvex::base::MutexLock lock(mutex_);
  std::size_t running = 0;
  for (const auto& renderer : renderers_)
    running += renderer->Stopped() ? 0 : 1;
  return running;
}

std::uint64_t SampleEngine::RenderNanoseconds() const {
  orvex::base::MutexLock lock(mutex_);
  std::uint64_t total = 0;
  for (const auto& renderer : renderers_)
    total += renderer->RenderNanoseconds();
  return total;
}

}  // namespace renderer
