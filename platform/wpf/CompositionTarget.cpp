#include "platform/wpf/CompositionTarget.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/Mutex.h"
#include "platform/wpf/CompositionThread.h"

namespace platform::wpf {

CompositionTarget::RenderingEvent CompositionTarget::Rendering;

namespace {

struct Entry {
  EventHandler handler;
  runtime::Ref<runtime::Object> keepAlive;
};

// One UI thread's frame clock.
struct ClockState {
  std::uint64_t frames = 0;
  std::uint64_t raises = 0;
  bool repeatNext = false;
  // Repeats at random while threshold is not 0: a frame repeats when the generator's next
  // value is at most it.
  std::uint32_t threshold = 0;
  std::uint32_t random = 0;
};

// One UI thread's subscribers: copy-on-write, so that a raise takes a snapshot without
// allocating and handlers may add or remove handlers while it runs. Kept for the process's life,
// as a dispatcher is, also after its thread has ended: its subscribers stay reachable. The
// thread's clock lives beside them, so that a frame looks up its thread's state once.
struct Subscribers {
  std::shared_ptr<const std::vector<Entry>> entries;
  // The thread's dispatcher has shut down: nothing is kept from then on.
  bool shutDown = false;
  ClockState clock;
};

// One raise of the thread's subscribers, in order, without allocating.
void RaiseTo(const Subscribers& subscribers, const RenderingEventArgs& e) {
  // A snapshot: handlers may add or remove handlers; copying the pointer allocates nothing.
  std::shared_ptr<const std::vector<Entry>> snapshot = subscribers.entries;
  if (!snapshot)
    return;
  for (const Entry& entry : *snapshot)
    entry.handler(nullptr, e);
}

Subscribers& ThisThreadsSubscribers() {
  thread_local Subscribers* subscribers = [] {
    static orvex::base::Mutex* registryMutex = new orvex::base::Mutex;
    static auto* registry = new std::vector<Subscribers*>;
    auto* made = new Subscribers;
    orvex::base::MutexLock lock(*registryMutex);
    registry->push_back(made);
    return made;
  }();
  return *subscribers;
}

// A handler of a dispatcher object belongs to that object's thread.
void VerifyHandlerThread(const EventHandler& handler) {
  if (const auto* owner = dynamic_cast<const DispatcherObject*>(handler.Owner()))
    owner->VerifyAccess();
}

}  // namespace

void CompositionTarget::RenderingEvent::Add(const EventHandler& handler) {
  VerifyHandlerThread(handler);
  Subscribers& subscribers = ThisThreadsSubscribers();
  if (subscribers.shutDown)
    return;
  runtime::Ref<runtime::Object> keepAlive;
  if (runtime::Object* owner = handler.Owner())
    keepAlive = runtime::RefFromThis(owner);
  auto next = subscribers.entries ? std::make_shared<std::vector<Entry>>(*subscribers.entries)
                                  : std::make_shared<std::vector<Entry>>();
  next->push_back(Entry{handler, std::move(keepAlive)});
  subscribers.entries = std::move(next);
}

bool CompositionTarget::RenderingEvent::Remove(const EventHandler& handler) {
  VerifyHandlerThread(handler);
  Subscribers& subscribers = ThisThreadsSubscribers();
  const auto& entries = subscribers.entries;
  if (!entries)
    return false;
  // The last equal handler goes, as with any event.
  auto it = std::find_if(entries->rbegin(), entries->rend(),
                         [&handler](const Entry& e) { return e.handler == handler; });
  if (it == entries->rend())
    return false;
  auto next = std::make_shared<std::vector<Entry>>(*entries);
  next->erase(next->begin() + (entries->rend() - it - 1));
  // A raise in progress keeps the old list, and with it the object, until it ends.
  if (next->empty()) {
    subscribers.entries.reset();
  } else {
    subscribers.entries = std::move(next);
  }
  return true;
}

std::size_t CompositionTarget::RenderingEvent::Count() const {
  const Subscribers& subscribers = ThisThreadsSubscribers();
  return subscribers.entries ? subscribers.entries->size() : 0;
}

void CompositionTarget::RenderingEvent::DropThisThreadsSubscribers() {
  Subscribers& subscribers = ThisThreadsSubscribers();
  subscribers.shutDown = true;
  // A raise in progress keeps its snapshot until it ends.
  subscribers.entries.reset();
}

namespace {

// xorshift32: a small generator whose sequence a seed fixes on every toolchain.
std::uint32_t NextRandom(std::uint32_t& state) noexcept {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

}  // namespace

void FrameClock::Tick() {
  Subscribers& subscribers = ThisThreadsSubscribers();
  ClockState& c = subscribers.clock;
  const RenderingEventArgs e{kFrameInterval * static_cast<std::int64_t>(c.frames)};
  ++c.frames;
  bool repeat = std::exchange(c.repeatNext, false);
  if (c.threshold != 0 && NextRandom(c.random) <= c.threshold) [[unlikely]]
    repeat = true;
  for (int pass = repeat ? 2 : 1; pass > 0; --pass) {
    ++c.raises;
    RaiseTo(subscribers, e);
    CompositionThread::SubmitFrame();
  }
}

void FrameClock::RepeatFramesAtRandom(double probability, std::uint32_t seed) {
  ClockState& c = ThisThreadsSubscribers().clock;
  if (!(probability > 0)) {
    c.threshold = 0;
    return;
  }
  constexpr double kRange = 4294967295.0;
  c.threshold = probability >= 1 ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(probability * kRange);
  if (c.threshold == 0)
    c.threshold = 1;
  c.random = seed != 0 ? seed : 0x9E37'79B9u;  // xorshift never leaves 0
}

std::uint64_t FrameClock::RaiseCount() {
  return ThisThreadsSubscribers().clock.raises;
}

std::uint64_t FrameClock::FrameCount() {
  return ThisThreadsSubscribers().clock.frames;
}

namespace testing {
void RepeatNextFrame() {
  ThisThreadsSubscribers().clock.repeatNext = true;
}
}  // namespace testing

}  // namespace platform::wpf
