#pragma once

#if !defined(ORVEX_ENABLE_TEST_SEAMS)
#error "SeamScript needs a build with ORVEX_ENABLE_TEST_SEAMS (the seam suites' presenter build)"
#endif

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/TestSeam.h"

namespace test_support {

// What the presenters' seams do during one test: count every hit, run an action at the first hit
// of a seam, or stop the first thread that reaches a seam until the test resumes it. Every seam is
// scripted before any thread can reach one; the script is installed for the object's lifetime,
// which must outlive the threads that reach seams.
class SeamScript {
 public:
  SeamScript() : scope_([this](std::string_view name) { Hit(name); }) {}
  SeamScript(const SeamScript&) = delete;
  SeamScript& operator=(const SeamScript&) = delete;

  // Counts the seam's hits and does nothing else.
  void Watch(std::string name) { EntryFor(std::move(name)); }
  // Runs `action` on the thread that reaches the seam first, there and then.
  void AtFirstHit(std::string name, std::function<void()> action) {
    EntryFor(std::move(name)).action = std::move(action);
  }
  // The first thread that reaches the seam waits there until Resume(name).
  void StopAtFirstHit(std::string name) { EntryFor(std::move(name)).stops = true; }

  // Test thread: waits until a thread stops at the seam.
  void WaitUntilStopped(std::string_view name) {
    Entry& entry = Find(name);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entry.stopped; });
  }
  void Resume(std::string_view name) {
    Entry& entry = Find(name);
    {
      std::lock_guard lock(mutex_);
      entry.resumed = true;
    }
    changed_.notify_all();
  }

  std::uint64_t Hits(std::string_view name) { return Find(name).hits.load(); }

 private:
  struct Entry {
    std::atomic<std::uint64_t> hits{0};
    std::function<void()> action;
    bool stops = false;
    bool stopped = false;  // guarded by mutex_
    bool resumed = false;  // guarded by mutex_
  };

  Entry& EntryFor(std::string name) {
    std::unique_ptr<Entry>& entry = entries_[std::move(name)];
    if (!entry)
      entry = std::make_unique<Entry>();
    return *entry;
  }
  Entry& Find(std::string_view name) { return *entries_.find(name)->second; }

  void Hit(std::string_view name) {
    const auto found = entries_.find(name);
    if (found == entries_.end())
      return;
    Entry& entry = *found->second;
    if (entry.hits.fetch_add(1) != 0)
      return;
    if (entry.action)
      entry.action();
    if (entry.stops) {
      std::unique_lock lock(mutex_);
      entry.stopped = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return entry.resumed; });
    }
  }

  // Filled before any seam is reached, read-only afterwards.
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
  std::mutex mutex_;
  std::condition_variable changed_;
  orvex::base::TestSeams::Scope scope_;
};

}  // namespace test_support
