#include "platform/d3d9/standin/ComObject.h"

namespace platform::d3d9 {

ComObject::ComObject(const char* type, const void* identity)
    : type_(type),
      identity_(identity),
      serial_(ObjectLedger::Instance().OnCreated(identity, type)) {}

ComObject::~ComObject() = default;

ULONG ComObject::AddRefImpl() {
  const std::uint32_t after = count_.fetch_add(1, std::memory_order_relaxed) + 1;
  // Without recording, a count change touches the count's line alone.
  ObjectLedger& ledger = ObjectLedger::Instance();
  if (ledger.recording_.load(std::memory_order_relaxed))
    ledger.OnCountChanged(ObjectLedger::Event::Kind::kAddRef, serial_, type_, after);
  return after;
}

ULONG ComObject::ReleaseImpl() {
  ObjectLedger& ledger = ObjectLedger::Instance();
  // Recording is switched only while no other thread uses stand-in objects: one read serves.
  const bool recording = ledger.recording_.load(std::memory_order_relaxed);
  // The event's fields are read before the count drops: once it has, another holder's last
  // Release may delete us. Without recording, a release that is not the last touches the
  // count's line alone.
  const std::uint64_t serial = recording ? serial_ : 0;
  const char* const type = recording ? type_ : nullptr;
  const std::uint32_t after = count_.fetch_sub(1, std::memory_order_release) - 1;
  if (recording)
    ledger.OnCountChanged(ObjectLedger::Event::Kind::kRelease, serial, type, after);
  if (after != 0)
    return after;
  // Synchronises with every earlier Release (each continues the release sequence); from here
  // the object is this thread's alone.
  (void)count_.load(std::memory_order_acquire);
  ledger.OnDestroyed(identity_, serial_, type_);
  delete this;
  return 0;
}

}  // namespace platform::d3d9
