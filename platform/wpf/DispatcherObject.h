#pragma once

#include <thread>

namespace platform::wpf {

class Dispatcher;

// What every WPF object is: bound to the dispatcher of the thread that made it. Members of a
// dispatcher object run on that thread; another thread's call is an InvalidOperationException,
// as the platform's VerifyAccess makes it. The check is one compare of thread ids, cheap enough
// for the frame path.
class DispatcherObject {
 public:
  DispatcherObject(const DispatcherObject&) = delete;
  DispatcherObject& operator=(const DispatcherObject&) = delete;

  // Any thread.
  Dispatcher& GetDispatcher() const noexcept { return *dispatcher_; }
  // Any thread: whether the calling thread owns the object.
  bool CheckAccess() const noexcept { return std::this_thread::get_id() == thread_; }
  // Any thread: InvalidOperationException unless the calling thread owns the object.
  void VerifyAccess() const {
    if (!CheckAccess())
      ThrowWrongThread();
  }

 protected:
  // Binds the object to the calling thread's dispatcher (made on first use).
  DispatcherObject();
  ~DispatcherObject() = default;

 private:
  [[noreturn]] static void ThrowWrongThread();

  // Both fixed at construction, so reading them needs no synchronisation.
  Dispatcher* const dispatcher_;
  const std::thread::id thread_;
};

}  // namespace platform::wpf
