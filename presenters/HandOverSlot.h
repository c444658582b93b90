#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace ORVEX::UI::WPF {

// One value on its way to a lock-guarded field, for a caller that could not get the lock in time:
// the caller puts it here, and the lock's next holder takes it up into the field. A later Put
// replaces a value that nobody has taken yet (the newest wins); a null value is a value like any
// other, so "empty" is told apart from it by a marker address that no caller can hold.
//
// Any thread; lock-free and allocation-free. T is a pointer or a pointer-sized integer.
template <class T>
class HandOverSlot {
  static_assert(sizeof(T) == sizeof(std::uintptr_t) && std::is_trivially_copyable_v<T>);

 public:
  HandOverSlot() noexcept : value_(Empty()) {}
  HandOverSlot(const HandOverSlot&) = delete;
  HandOverSlot& operator=(const HandOverSlot&) = delete;

  // Puts `value` in the slot. Returns the value it replaced, if there was one; the caller decides
  // what the replaced value's owner is owed.
  std::optional<T> Put(T value) noexcept {
    return Unpack(value_.exchange(std::bit_cast<std::uintptr_t>(value)));
  }
  // Takes the value out, leaving the slot empty; each value put is taken at most once. Frames
  // take from their slots every time and find them empty nearly always: that costs a load, not a
  // locked exchange. The load is sequentially consistent as the exchange is, so a Put that it
  // misses comes after it in the single order and is left to the next Take.
  std::optional<T> Take() noexcept {
    if (value_.load() == Empty())
      return std::nullopt;
    return Unpack(value_.exchange(Empty()));
  }
  bool IsEmpty() const noexcept { return value_.load() == Empty(); }

 private:
  static std::uintptr_t Empty() noexcept { return reinterpret_cast<std::uintptr_t>(&kEmptyMarker); }
  static std::optional<T> Unpack(std::uintptr_t raw) noexcept {
    if (raw == Empty())
      return std::nullopt;
    return std::bit_cast<T>(raw);
  }

  static inline const char kEmptyMarker = 0;
  // Exchanged whole by callers on several threads; sequentially consistent, so that a Take's
  // plain load and a Put's exchange have one order between them.
  std::atomic<std::uintptr_t> value_;
};

}  // namespace ORVEX::UI::WPF
