#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/runtime/Delegate.h"

namespace platform::runtime {

// A multicast event of delegates. Raising takes a snapshot of the handler list without
// allocating (the list is copy-on-write), so handlers may add or remove handlers while it runs.
// Add, Remove and Raise run on the thread that owns the event's object.
template <class... Args>
class Event {
 public:
  using Handler = Delegate<void(Args...)>;

  void Add(const Handler& handler) {
    auto next = std::make_shared<List>(handlers_ ? *handlers_ : List{});
    next->push_back(handler);
    handlers_ = std::move(next);
  }
  // Removes the last occurrence of an equal handler; returns whether one was found.
  bool Remove(const Handler& handler) {
    if (!handlers_)
      return false;
    auto it = std::find(handlers_->rbegin(), handlers_->rend(), handler);
    if (it == handlers_->rend())
      return false;
    auto next = std::make_shared<List>(*handlers_);
    next->erase(next->begin() + (handlers_->rend() - it - 1));
    handlers_ = next->empty() ? nullptr : std::move(next);
    return true;
  }
  void Raise(Args... args) const {
    std::shared_ptr<const List> snapshot = handlers_;
    if (!snapshot)
      return;
    for (const Handler& h : *snapshot)
      h(args...);
  }
  std::size_t Count() const noexcept { return handlers_ ? handlers_->size() : 0; }
  bool Contains(const Handler& handler) const {
    return handlers_ &&
           std::find(handlers_->begin(), handlers_->end(), handler) != handlers_->end();
  }
  template <class F>
  void ForEach(F&& f) const {
    if (handlers_)
      for (const Handler& h : *handlers_)
        f(h);
  }

 private:
  using List = std::vector<Handler>;
  std::shared_ptr<const List> handlers_;
};

}  // namespace platform::runtime
