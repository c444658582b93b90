#include "platform/d3d9/standin/ComObject.h"

namespace platform::d3d9 {

ComObject::ComObject(const char* type, const void* identity)
    : type_(type),
      identity_(identity),
      serial_(ObjectLedger::Instance().OnCreated(identity, type)) {}

ComObject::~ComObject() = default;

ULONG ComObject::AddRefImpl() {
  const std::uint32_t after = count_.fetch_add(1, std::memory_order_relaxed) + 1;
  ObjectLedger::Instance().OnCountChanged(ObjectLedger::Event::Kind::kAddRef, serial_, type_,
                                          after);
  return after;
}

ULONG ComObject::ReleaseImpl() {
  // Read before the count drops: once it has, another holder's last Release may delete us.
  const char* const type = type_;
  const void* const identity = identity_;
  const std::uint64_t serial = serial_;
  const std::uint32_t after = count_.fetch_sub(1, std::memory_order_release) - 1;
  ObjectLedger& ledger = ObjectLedger::Instance();
  ledger.OnCountChanged(ObjectLedger::Event::Kind::kRelease, serial, type, after);
  if (after != 0)
    return after;
  // Synchronises with every earlier Release (each continues the release sequence).
  (void)count_.load(std::memory_order_acquire);
  ledger.OnDestroyed(identity, serial, type);
  delete this;
  return 0;
}

}  // namespace platform::d3d9
