/*
 * Counts references atomically and reports creation, count changes and destruction to the shared
 * ledger; the last release runs the clean-up hook but does not delete the object.
 */
#include "platform/d3d9/ComObject.h"

namespace platform::d3d9 {

ComObject::ComObject(const char* type, const void* identity) : type_(type), identity_(identity) {
  serial_ = ObjectLedger::Instance().OnCreated(this, type, identity);
}

ComObject::~ComObject() = default;

win32::ULONG ComObject::AddRefImpl() {
  if (destroyed_.load()) {
    ObjectLedger::Instance().OnReleaseAfterDestroy(this);
    return 0;
  }
  const std::uint32_t after = count_.fetch_add(1) + 1;
  ObjectLedger::Instance().OnCountChanged(this, ObjectLedger::Event::Kind::kAddRef, after);
  return after;
}

win32::ULONG ComObject::ReleaseImpl() {
  std::uint32_t count = count_.load();
  // A release with no reference left is recorded, never allowed to wrap the count.
  do {
    // A failed exchange reloads `count`, so this test runs again before each attempt: of two
    // threads racing to release a count of 1, one takes it to 0 and the other lands here.
    if (count == 0 || destroyed_.load()) {
      ObjectLedger::Instance().OnReleaseAfterDestroy(this);
      return 0;
    }
  } while (!count_.compare_exchange_weak(count, count - 1));
  const std::uint32_t after = count - 1;
  ObjectLedger::Instance().OnCountChanged(this, ObjectLedger::Event::Kind::kRelease, after);
  if (after == 0) {
    // Set before the hook, so an AddRef made inside OnFinalRelease is recorded and returns 0
    // instead of raising the count again.
    destroyed_.store(true);
    OnFinalRelease();
    ObjectLedger::Instance().OnDestroyed(this);
  }
  return after;
}

}  // namespace platform::d3d9
