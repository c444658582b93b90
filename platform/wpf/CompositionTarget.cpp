#include "platform/wpf/CompositionTarget.h"

#include <algorithm>

#include "base/Mutex.h"

namespace platform::wpf {

CompositionTarget::RenderingEvent CompositionTarget::Rendering;

namespace {

struct Entry {
  EventHandler handler;
  runtime::Ref<runtime::Object> keepAlive;
};

// One UI thread's subscribers: copy-on-write, so that a raise takes a snapshot without
// allocating and handlers may add or remove handlers while it runs. Kept for the process's life,
// as a dispatcher is, also after its thread has ended: its subscribers stay reachable.
struct Subscribers {
  std::shared_ptr<const std::vector<Entry>> entries;
};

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

void CompositionTarget::RenderingEvent::Raise() const {
  // A snapshot: handlers may add or remove handlers; copying the pointer allocates nothing.
  std::shared_ptr<const std::vector<Entry>> snapshot = ThisThreadsSubscribers().entries;
  if (!snapshot)
    return;
  for (const Entry& e : *snapshot)
    e.handler(nullptr, EventArgs{});
}

}  // namespace platform::wpf
