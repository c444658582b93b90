#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform::d3d9 {

class ComObject;

// Every Direct3D and DXVA-HD stand-in object, from creation to its last release, so that tests
// can assert "released exactly once, newest first" and "no object outlives its owner".
//
// An object is freed at its last Release, as on the platform. The ledger keeps what it recorded
// (serial, type, the order of destruction), never the object: a call on a released object is a
// use after free, which AddressSanitizer reports as such. Such a call cannot be counted here
// without reading the freed object (its vtable is the first thing the call loads), so the
// ledger does not try; ViolationCount counts pointers handed to the platform that are not live
// stand-in objects, which the ledger can tell from its own table.
//
// Any thread, and without a lock. The ledger must not order the threads that use the objects:
// a lock here would give ThreadSanitizer a happens-before edge at every AddRef and Release and
// hide a hand-over that the system itself fails to synchronise. So every shared field is an
// atomic, accessed with relaxed order, which creates no such edge:
// - the live table, a fixed open-addressing (linear probing) table from an object's identity (the
// interface
//   pointer its users see) to its serial and type: a slot is claimed at creation and cleared
//   at destruction;
// - the event log, a fixed array: each event takes the next slot with one relaxed fetch_add, so
//   the log is one order for all threads. One thread's events keep their order; events of two
//   racing threads appear in the order they took their slots.
// The answers are exact for a caller that the program's own synchronisation (a join, a lock, a
// hand-over) orders after the events it asks about: a relaxed load that happens after a store
// sees that store or a later one. A query racing with the events it asks about sees some of them.
class ObjectLedger {
 public:
  struct Event {
    enum class Kind : std::uint8_t { kCreated, kAddRef, kRelease, kDestroyed };
    Kind kind;
    std::uint64_t serial;  // the object's creation number, 1 upward
    const char* type;      // the object's interface name
    std::uint32_t countAfter;
    std::thread::id thread;
  };

  // Live objects at once; more is a fault of the test (the process stops with a message).
  static constexpr std::size_t kLiveCapacity = std::size_t{1} << 17;
  // Events between two Resets; the rest are dropped, and Events() then throws.
  static constexpr std::size_t kEventCapacity = std::size_t{1} << 18;

  static ObjectLedger& Instance();

  // Objects created and not yet destroyed.
  std::size_t LiveCount() const;
  std::size_t LiveCount(const std::string& type) const;
  std::uint64_t CreatedCount() const;
  // Pointers handed to the platform that were not live stand-in objects (see ReportViolation).
  std::size_t ViolationCount() const;
  // The events recorded while recording was on, in order, since the last Reset.
  // std::length_error when more than kEventCapacity were made.
  std::vector<Event> Events() const;
  // The serials of the objects destroyed while recording was on, in order of destruction.
  std::vector<std::uint64_t> DestructionOrder() const;
  // Whether `object` is a live stand-in object; its serial or 0. Never reads `*object`.
  std::uint64_t SerialOf(const void* object) const;
  bool IsLive(const void* object) const { return SerialOf(object) != 0; }
  // The interface name of a live object, or null.
  const char* TypeOf(const void* object) const;
  // Both in one look-up: serial 0 and a null type unless `object` is live.
  struct Entry {
    std::uint64_t serial = 0;
    const char* type = nullptr;
  };
  Entry Lookup(const void* object) const;

  // A pointer that should be a live stand-in object is not (a released object, or none at all):
  // counted, and thrown as LedgerViolation, which no handler of the system catches.
  [[noreturn]] void ReportViolation(const std::string& what);

  // Runs `action` once, on the destroying thread, when the next object of interface `type` is
  // destroyed, before it is freed: a test stops a thread inside its last Release there. The
  // ledger's lock-free paths stay as they are unless an action is waiting.
  static void OnNextDestroyed(std::string type, std::function<void()> action);

  // Event recording can be turned off for long runs and benchmarks; the live table and the
  // counts are always kept. Only while no other thread uses stand-in objects.
  void SetRecording(bool on);
  // Forgets the events and the violations; live objects stay tracked. Only while no other
  // thread uses stand-in objects.
  void Reset();

 private:
  friend class ComObject;

  constexpr ObjectLedger() = default;
  static ObjectLedger instance_;

  // Called by ComObject on the thread that creates, counts or destroys the object.
  std::uint64_t OnCreated(const void* identity, const char* type);
  void OnCountChanged(Event::Kind kind, std::uint64_t serial, const char* type,
                      std::uint32_t countAfter);
  void OnDestroyed(const void* identity, std::uint64_t serial, const char* type);

  void Append(Event::Kind kind, std::uint64_t serial, const char* type, std::uint32_t countAfter);

  std::atomic<bool> recording_{true};
  std::atomic<std::uint64_t> created_{0};
  // Objects created and not yet destroyed, kept as they come and go so that asking costs no scan.
  std::atomic<std::size_t> live_{0};
  std::atomic<std::size_t> violations_{0};
  std::atomic<std::size_t> nextEvent_{0};  // may pass kEventCapacity: the excess was dropped
  // The live table and the event log are plain arrays in static storage, reached only through
  // std::atomic_ref (ObjectLedger.cpp).
};

}  // namespace platform::d3d9
