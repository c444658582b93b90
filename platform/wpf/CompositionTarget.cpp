#include "platform/wpf/CompositionTarget.h"

#include <algorithm>

namespace platform::wpf {

CompositionTarget::RenderingEvent CompositionTarget::Rendering;

void CompositionTarget::RenderingEvent::Add(const EventHandler& handler) {
  runtime::Ref<runtime::Object> keepAlive;
  if (runtime::Object* owner = handler.Owner())
    keepAlive = runtime::RefFromThis(owner);
  auto next = entries_ ? std::make_shared<std::vector<Entry>>(*entries_)
                       : std::make_shared<std::vector<Entry>>();
  next->push_back(Entry{handler, std::move(keepAlive)});
  entries_ = std::move(next);
}

bool CompositionTarget::RenderingEvent::Remove(const EventHandler& handler) {
  if (!entries_)
    return false;
  // The last equal handler goes, as with any event.
  auto it = std::find_if(entries_->rbegin(), entries_->rend(),
                         [&handler](const Entry& e) { return e.handler == handler; });
  if (it == entries_->rend())
    return false;
  auto next = std::make_shared<std::vector<Entry>>(*entries_);
  next->erase(next->begin() + (entries_->rend() - it - 1));
  // A raise in progress keeps the old list, and with it the object, until it ends.
  if (next->empty()) {
    entries_.reset();
  } else {
    entries_ = std::move(next);
  }
  return true;
}

std::size_t CompositionTarget::RenderingEvent::Count() const noexcept {
  return entries_ ? entries_->size() : 0;
}

void CompositionTarget::RenderingEvent::Raise() const {
  // A snapshot: handlers may add or remove handlers; copying the pointer allocates nothing.
  std::shared_ptr<const std::vector<Entry>> snapshot = entries_;
  if (!snapshot)
    return;
  for (const Entry& e : *snapshot)
    e.handler(nullptr, EventArgs{});
}

}  // namespace platform::wpf
