/*
 * Keeps the process-wide list of registered records, a log of the calls that changed it, and the
 * listeners to tell. Add and Remove change the list and the log together under the mutex, release
 * it, and only then notify. Each notification works from a copy of the listeners and marks its
 * thread as busy, which is what RemoveListener waits on. The list stores record pointers without
 * owning them.
 */
#include "renderer/RegistrationList.h"

#include <algorithm>

namespace renderer {

using ORVEX::WindowsVideoControl::LoadField;

RegistrationList& RegistrationList::Instance() {
  // Never destroyed: a finaliser may deregister while the process exits.
  static RegistrationList* const list = new RegistrationList;
  return *list;
}

void RegistrationList::Add(std::uint32_t id, WindowsVideoControlDetails* record) {
  // The exchange takes the refusal in one step, so only one of several concurrent calls throws,
  // and it does so before anything is listed or logged.
  if (refuseNextAdd_.exchange(false))
    throw RegistrationRefused();
  const Registration registration{id, record};
  {
    orvex::base::MutexLock lock(mutex_);
    active_.push_back(registration);
    calls_.push_back({RegistrationCall::Kind::kAdd, id, record, std::this_thread::get_id()});
  }
  Notify(Event::kAdded, registration);
}

void RegistrationList::Remove(std::uint32_t id) {
  Registration removed{id, nullptr};
  {
    orvex::base::MutexLock lock(mutex_);
    // With 7 listed twice, the older entry live and the newer one cleared, Remove(7) takes the
    // newer. Going by age alone would drop a presenter still in use.
    auto cleared = std::find_if(active_.begin(), active_.end(), [id](const Registration& r) {
      return r.id == id && LoadField(r.record->registerRenderParamsChanged) == nullptr &&
             LoadField(r.record->videoSurfaceUpdated) == nullptr;
    });
    auto chosen = cleared != active_.end()
                      ? cleared
                      : std::find_if(active_.begin(), active_.end(),
                                     [id](const Registration& r) { return r.id == id; });
    if (chosen != active_.end()) {
      removed = *chosen;
      active_.erase(chosen);
    }
    // A removal that matched nothing is logged too, with a null record.
    calls_.push_back(
        {RegistrationCall::Kind::kRemove, id, removed.record, std::this_thread::get_id()});
  }
  if (removed.record != nullptr)
    Notify(Event::kRemoving, removed);
}

std::vector<RegistrationCall> RegistrationList::Calls() const {
  orvex::base::MutexLock lock(mutex_);
  return calls_;
}

std::vector<Registration> RegistrationList::Active() const {
  orvex::base::MutexLock lock(mutex_);
  return active_;
}

std::size_t RegistrationList::ActiveCount() const {
  orvex::base::MutexLock lock(mutex_);
  return active_.size();
}

WindowsVideoControlDetails* RegistrationList::Find(std::uint32_t id) const {
  orvex::base::MutexLock lock(mutex_);
  for (const Registration& r : active_) {
    if (r.id == id)
      return r.record;
  }
  return nullptr;
}

void RegistrationList::Clear() {
  orvex::base::MutexLock lock(mutex_);
  active_.clear();
  calls_.clear();
  // A refusal still pending is dropped as well, so it cannot hit an Add made after the clear.
  refuseNextAdd_.store(false);
}

void RegistrationList::AddListener(RegistrationListener* listener) {
  orvex::base::MutexLock lock(mutex_);
  listeners_.push_back(listener);
}

void RegistrationList::RemoveListener(RegistrationListener* listener) {
  orvex::base::MutexLock lock(mutex_);
  std::erase(listeners_, listener);
  // The wait releases the mutex, which a notifying thread needs to take its mark off. The caller's
  // own thread is left out, so a listener can remove itself from inside its callback without
  // waiting for itself.
  while (NotifyingOnOtherThreads())
    notificationDone_.wait(mutex_);
}

bool RegistrationList::NotifyingOnOtherThreads() const {
  const auto self = std::this_thread::get_id();
  return std::any_of(notifying_.begin(), notifying_.end(),
                     [self](std::thread::id t) { return t != self; });
}

void RegistrationList::Notify(Event event, const Registration& registration) {
  std::vector<RegistrationListener*> listeners;
  {
    orvex::base::MutexLock lock(mutex_);
    if (listeners_.empty())
      return;
    listeners = listeners_;
    // Marked under the same lock as the copy, so RemoveListener either takes the listener out
    // before it is copied or sees this thread and waits.
    notifying_.push_back(std::this_thread::get_id());
  }
  for (RegistrationListener* listener : listeners) {
    if (event == Event::kAdded) {
      listener->OnAdded(registration);
    } else {
      listener->OnRemoving(registration);
    }
  }
  {
    orvex::base::MutexLock lock(mutex_);
    // Erases one mark only: a listener that calls Add or Remove nests a second notification on
    // this thread, and the outer one must stay marked.
    notifying_.erase(std::find(notifying_.begin(), notifying_.end(), std::this_thread::get_id()));
  }
  notificationDone_.notify_all();
}

}  // namespace renderer
