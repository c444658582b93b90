#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::d3d9 {

class ComObject;

// Every Direct3D and DXVA-HD stand-in object, from creation to its last release, so that tests
// can assert "released exactly once, newest first" and "no object outlives its owner".
// Thread-safe. A released object's memory is kept (as a tombstone) until Reset(), so that a
// release after the last is recorded as a violation instead of touching freed memory.
class ObjectLedger {
 public:
  struct Event {
    enum class Kind : std::uint8_t {
      kCreated,
      kAddRef,
      kRelease,
      kDestroyed,
      kReleaseAfterDestroy
    };
    Kind kind;
    std::uint64_t serial;  // the object's creation number, 1 upward
    const char* type;      // the object's interface name
    std::uint32_t countAfter;
    std::thread::id thread;
  };

  static ObjectLedger& Instance();

  // Objects created and not yet destroyed.
  std::size_t LiveCount() const;
  std::size_t LiveCount(const std::string& type) const;
  std::uint64_t CreatedCount() const;
  // Releases made on an object whose count had already reached 0.
  std::size_t ViolationCount() const;
  // The recorded events in order (only while recording is on).
  std::vector<Event> Events() const;
  // The serials of destroyed objects, in the order of their destruction.
  std::vector<std::uint64_t> DestructionOrder() const;
  // Whether `object` is a live stand-in object; its serial or 0.
  std::uint64_t SerialOf(const void* object) const;
  bool IsLive(const void* object) const { return SerialOf(object) != 0; }
  // The interface name of a live object, or null.
  const char* TypeOf(const void* object) const;

  // Event recording can be turned off for long runs and benchmarks; counts are always kept.
  void SetRecording(bool on);
  // Forgets events and frees tombstones. Live objects stay tracked.
  void Reset();

 private:
  friend class ComObject;
  std::uint64_t OnCreated(ComObject* object, const char* type, const void* identity);
  void OnCountChanged(ComObject* object, Event::Kind kind, std::uint32_t countAfter);
  void OnDestroyed(ComObject* object);
  void OnReleaseAfterDestroy(ComObject* object);

  mutable std::mutex mutex_;
  bool recording_ = true;
  std::uint64_t created_ = 0;
  std::size_t violations_ = 0;
  struct LiveEntry {
    std::uint64_t serial;
    const char* type;
  };
  std::unordered_map<const void*, LiveEntry> live_;  // by identity
  std::unordered_map<std::string, std::size_t> liveByType_;
  std::vector<Event> events_;
  std::vector<std::uint64_t> destroyed_;
  std::vector<ComObject*> tombstones_;
};

}  // namespace platform::d3d9
