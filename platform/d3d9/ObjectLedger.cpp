#include "platform/d3d9/ObjectLedger.h"

#include "platform/d3d9/ComObject.h"

namespace platform::d3d9 {

ObjectLedger& ObjectLedger::Instance() {
  // Never destroyed: stand-in objects may be released during static destruction.
  static ObjectLedger* ledger = new ObjectLedger;
  return *ledger;
}

std::size_t ObjectLedger::LiveCount() const {
  std::lock_guard lock(mutex_);
  return live_.size();
}

std::size_t ObjectLedger::LiveCount(const std::string& type) const {
  std::lock_guard lock(mutex_);
  auto it = liveByType_.find(type);
  // A find instead of operator[], so that asking about a type never created gives 0 without adding
  // an entry.
  return it == liveByType_.end() ? 0 : it->second;
}

std::uint64_t ObjectLedger::CreatedCount() const {
  std::lock_guard lock(mutex_);
  return created_;
}

std::size_t ObjectLedger::ViolationCount() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

std::vector<ObjectLedger::Event> ObjectLedger::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::uint64_t> ObjectLedger::DestructionOrder() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

std::uint64_t ObjectLedger::SerialOf(const void* object) const {
  std::lock_guard lock(mutex_);
  auto it = live_.find(object);
  return it == live_.end() ? 0 : it->second.serial;
}

const char* ObjectLedger::TypeOf(const void* object) const {
  std::lock_guard lock(mutex_);
  auto it = live_.find(object);
  return it == live_.end() ? nullptr : it->second.type;
}

void ObjectLedger::SetRecording(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
}

void ObjectLedger::Reset() {
  // Swapped out under the lock and deleted after it is let go, so that a destructor that calls the
  // ledger cannot deadlock on the mutex. created_ is not reset, so serials stay unique across a
  // Reset.
  std::vector<ComObject*> tombstones;
  {
    std::lock_guard lock(mutex_);
    events_.clear();
    destroyed_.clear();
    violations_ = 0;
    tombstones.swap(tombstones_);
  }
  for (ComObject* object : tombstones)
    delete object;
}

std::uint64_t ObjectLedger::OnCreated(ComObject* object, const char* type, const void* identity) {
  std::lock_guard lock(mutex_);
  // Raised before it is read, so the first serial is 1 and 0 stays free as SerialOf's answer for
  // an unknown pointer.
  const std::uint64_t serial = ++created_;
  live_[identity] = {serial, type};
  ++liveByType_[type];
  if (recording_)
    events_.push_back({Event::Kind::kCreated, serial, type, 1, std::this_thread::get_id()});
  (void)object;
  return serial;
}

void ObjectLedger::OnCountChanged(ComObject* object, Event::Kind kind, std::uint32_t countAfter) {
  std::lock_guard lock(mutex_);
  if (recording_)
    events_.push_back(
        {kind, object->serial_, object->type_, countAfter, std::this_thread::get_id()});
}

void ObjectLedger::OnDestroyed(ComObject* object) {
  std::lock_guard lock(mutex_);
  live_.erase(object->identity_);
  --liveByType_[object->type_];
  // Kept whatever recording_ says: destroying serial 2 and then serial 1 leaves {2, 1}.
  destroyed_.push_back(object->serial_);
  tombstones_.push_back(object);
  if (recording_)
    events_.push_back(
        {Event::Kind::kDestroyed, object->serial_, object->type_, 0, std::this_thread::get_id()});
}

void ObjectLedger::OnReleaseAfterDestroy(ComObject* object) {
  std::lock_guard lock(mutex_);
  ++violations_;
  if (recording_)
    events_.push_back({Event::Kind::kReleaseAfterDestroy, object->serial_, object->type_, 0,
                       std::this_thread::get_id()});
}

}  // namespace platform::d3d9
