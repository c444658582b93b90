#include "platform/d3d9/standin/ObjectLedger.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/d3d9/standin/LedgerViolation.h"

namespace platform::d3d9 {

namespace {

// Relaxed throughout: see the class comment for why the ledger adds no ordering of its own.
constexpr auto kRelaxed = std::memory_order_relaxed;

template <class T>
T Load(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(kRelaxed);
}
template <class T>
void Store(T& field, T value) {
  std::atomic_ref<T>(field).store(value, kRelaxed);
}

// Markers in a live slot's key; identities are object addresses, never this small.
constexpr std::uintptr_t kEmpty = 0;
constexpr std::uintptr_t kTombstone = 1;
constexpr std::uintptr_t kClaimed = 2;  // being filled in by its creator

struct LiveSlot {
  std::uintptr_t key;
  alignas(std::atomic_ref<std::uint64_t>::required_alignment) std::uint64_t serial;
  const char* type;
};

struct EventSlot {
  alignas(std::atomic_ref<std::uint64_t>::required_alignment) std::uint64_t serial;
  const char* type;
  std::uintptr_t thread;  // the bits of a std::thread::id
  std::uint32_t countAfter;
  ObjectLedger::Event::Kind kind;
};

static_assert(sizeof(std::thread::id) == sizeof(std::uintptr_t));
static_assert(std::is_trivially_copyable_v<std::thread::id>);

// Plain arrays in static storage: zero before any code runs, with no constructor, so no thread's
// first use has to publish them to another, and still there for objects released during static
// destruction.
LiveSlot liveSlots[ObjectLedger::kLiveCapacity];
EventSlot eventSlots[ObjectLedger::kEventCapacity];

std::size_t Home(std::uintptr_t key) {
  // Addresses differ mostly above their alignment; Fibonacci hashing spreads them.
  const std::uint64_t mixed = static_cast<std::uint64_t>(key >> 4) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> 40) & (ObjectLedger::kLiveCapacity - 1);
}

std::size_t Next(std::size_t slot) {
  return (slot + 1) & (ObjectLedger::kLiveCapacity - 1);
}

LiveSlot* Find(const void* identity) {
  const auto key = reinterpret_cast<std::uintptr_t>(identity);
  if (key <= kClaimed)
    return nullptr;
  for (std::size_t i = 0, slot = Home(key); i < ObjectLedger::kLiveCapacity;
       ++i, slot = Next(slot)) {
    const std::uintptr_t seen = Load(liveSlots[slot].key);
    if (seen == key)
      return &liveSlots[slot];
    if (seen == kEmpty)
      return nullptr;
  }
  return nullptr;
}

std::uintptr_t ThreadBits() {
  return std::bit_cast<std::uintptr_t>(std::this_thread::get_id());
}

}  // namespace

// Constant-initialised and trivially destroyed, like the arrays.
constinit ObjectLedger ObjectLedger::instance_;

ObjectLedger& ObjectLedger::Instance() {
  return instance_;
}

std::size_t ObjectLedger::LiveCount() const {
  return live_.load(kRelaxed);
}

std::size_t ObjectLedger::LiveCount(const std::string& type) const {
  std::size_t count = 0;
  for (const LiveSlot& slot : liveSlots) {
    if (Load(slot.key) <= kClaimed)
      continue;
    const char* slotType = Load(slot.type);
    count += slotType != nullptr && type == slotType ? 1 : 0;
  }
  return count;
}

std::uint64_t ObjectLedger::CreatedCount() const {
  return created_.load(kRelaxed);
}

std::size_t ObjectLedger::ViolationCount() const {
  return violations_.load(kRelaxed);
}

std::vector<ObjectLedger::Event> ObjectLedger::Events() const {
  const std::size_t made = nextEvent_.load(kRelaxed);
  if (made > kEventCapacity) {
    throw std::length_error("The object ledger recorded " + std::to_string(made) +
                            " events since its last Reset, more than it keeps (" +
                            std::to_string(kEventCapacity) +
                            "); turn recording off for long runs.");
  }
  std::vector<Event> events;
  events.reserve(made);
  for (std::size_t i = 0; i < made; ++i) {
    const EventSlot& slot = eventSlots[i];
    events.push_back({Load(slot.kind), Load(slot.serial), Load(slot.type), Load(slot.countAfter),
                      std::bit_cast<std::thread::id>(Load(slot.thread))});
  }
  return events;
}

std::vector<std::uint64_t> ObjectLedger::DestructionOrder() const {
  std::vector<std::uint64_t> order;
  for (const Event& event : Events()) {
    if (event.kind == Event::Kind::kDestroyed)
      order.push_back(event.serial);
  }
  return order;
}

std::uint64_t ObjectLedger::SerialOf(const void* object) const {
  const LiveSlot* slot = Find(object);
  return slot == nullptr ? 0 : Load(slot->serial);
}

const char* ObjectLedger::TypeOf(const void* object) const {
  const LiveSlot* slot = Find(object);
  return slot == nullptr ? nullptr : Load(slot->type);
}

ObjectLedger::Entry ObjectLedger::Lookup(const void* object) const {
  const LiveSlot* slot = Find(object);
  if (slot == nullptr)
    return {};
  return {Load(slot->serial), Load(slot->type)};
}

void ObjectLedger::ReportViolation(const std::string& what) {
  violations_.fetch_add(1, kRelaxed);
  throw LedgerViolation("Object ledger violation: " + what);
}

void ObjectLedger::SetRecording(bool on) {
  recording_.store(on, kRelaxed);
}

void ObjectLedger::Reset() {
  nextEvent_.store(0, kRelaxed);
  violations_.store(0, kRelaxed);
}

std::uint64_t ObjectLedger::OnCreated(const void* identity, const char* type) {
  const std::uint64_t serial = created_.fetch_add(1, kRelaxed) + 1;
  const auto key = reinterpret_cast<std::uintptr_t>(identity);
  bool stored = false;
  for (std::size_t i = 0, slot = Home(key); i < kLiveCapacity && !stored; ++i, slot = Next(slot)) {
    LiveSlot& entry = liveSlots[slot];
    std::uintptr_t seen = Load(entry.key);
    if (seen != kEmpty && seen != kTombstone)
      continue;
    // Claimed first, so that no lookup matches the key before its serial and type are there.
    if (!std::atomic_ref<std::uintptr_t>(entry.key).compare_exchange_strong(seen, kClaimed,
                                                                            kRelaxed))
      continue;
    Store(entry.serial, serial);
    Store(entry.type, type);
    Store(entry.key, key);
    stored = true;
  }
  live_.fetch_add(1, kRelaxed);
  if (!stored) {
    std::fprintf(stderr, "Object ledger: more than %zu live stand-in objects at once.\n",
                 kLiveCapacity);
    std::abort();
  }
  Append(Event::Kind::kCreated, serial, type, 1);
  return serial;
}

void ObjectLedger::OnCountChanged(Event::Kind kind, std::uint64_t serial, const char* type,
                                  std::uint32_t countAfter) {
  Append(kind, serial, type, countAfter);
}

namespace {

// Whether an action of OnNextDestroyed waits. Read relaxed and constant-initialised, so that
// every other destruction passes without touching the lock or a function-local static (whose
// guard would be an acquire load: an ordering edge that the ledger must not add).
constinit std::atomic<bool> destroyedActionArmed{false};

// The action of OnNextDestroyed.
struct DestroyedAction {
  std::mutex mutex;
  std::string type;              // guarded by mutex
  std::function<void()> action;  // guarded by mutex
};

DestroyedAction& NextDestroyedAction() {
  static DestroyedAction next;
  return next;
}

}  // namespace

void ObjectLedger::OnNextDestroyed(std::string type, std::function<void()> action) {
  DestroyedAction& next = NextDestroyedAction();
  std::lock_guard<std::mutex> lock(next.mutex);
  next.type = std::move(type);
  next.action = std::move(action);
  destroyedActionArmed.store(true);
}

void ObjectLedger::OnDestroyed(const void* identity, std::uint64_t serial, const char* type) {
  if (destroyedActionArmed.load(kRelaxed)) {
    DestroyedAction& next = NextDestroyedAction();
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(next.mutex);
      if (destroyedActionArmed.load(kRelaxed) && next.type == type) {
        action = std::move(next.action);
        next.action = nullptr;
        destroyedActionArmed.store(false);
      }
    }
    if (action)
      action();  // without the lock: it may destroy objects of its own
  }
  if (LiveSlot* slot = Find(identity)) {
    Store(slot->key, kTombstone);
    live_.fetch_sub(1, kRelaxed);
  }
  Append(Event::Kind::kDestroyed, serial, type, 0);
}

void ObjectLedger::Append(Event::Kind kind, std::uint64_t serial, const char* type,
                          std::uint32_t countAfter) {
  if (!recording_.load(kRelaxed))
    return;
  const std::size_t index = nextEvent_.fetch_add(1, kRelaxed);
  if (index >= kEventCapacity)
    return;  // dropped; Events() reports it
  EventSlot& slot = eventSlots[index];
  Store(slot.kind, kind);
  Store(slot.countAfter, countAfter);
  Store(slot.serial, serial);
  Store(slot.type, type);
  Store(slot.thread, ThreadBits());
}

}  // namespace platform::d3d9
