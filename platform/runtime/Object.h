#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace platform::runtime {

class GC;
template <class T>
class Ref;

// Base of every managed object. The strong count is intrusive and atomic; when it reaches 0
// the object is not deleted but becomes unreachable and waits for the next GC::Collect().
// Managed objects are made only through New<T>() and deleted only by the collector.
class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // A strong reference from a plain `this` (a handler running on the object, a callback from
  // native code). Safe against a collection running on another thread.
  template <class T>
  friend Ref<T> RefFromThis(T* self);

 protected:
  Object();
  virtual ~Object();

  // The finaliser; runs at most once, on the finaliser thread, if HasFinalizer() is true and
  // finalisation was not suppressed.
  virtual void Finalize() {}
  virtual bool HasFinalizer() const noexcept { return false; }

 private:
  friend class GC;
  friend class GCHandle;
  friend struct Heap;
  template <class T>
  friend class Ref;
  template <class T, class... Args>
  friend Ref<T> New(Args&&... args);

  enum class FinalizerState : std::uint8_t { kNotRun, kQueued, kRan };

  void AddStrong() noexcept { strong_.fetch_add(1, std::memory_order_relaxed); }
  void ReleaseStrong() noexcept { strong_.fetch_sub(1, std::memory_order_acq_rel); }
  void Retain() noexcept;  // also from a count of 0, under the collector's lock

  // The construction reference, taken over by New<T>(), so that no collection on another thread
  // can see a half-made object as unreachable.
  std::atomic<std::int32_t> strong_{1};
  // Written under the collector's lock only.
  FinalizerState finalizerState_ = FinalizerState::kNotRun;
  std::atomic<bool> finalizerSuppressed_{false};
  // The collector's intrusive list of every live object; guarded by the collector's lock.
  Object* heapPrev_ = nullptr;
  Object* heapNext_ = nullptr;
  bool inHeap_ = false;
};

// A strong reference: a small intrusive smart pointer.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(const Ref& other) noexcept : p_(other.p_) {
    if (p_ != nullptr)
      Base()->AddStrong();
  }
  template <class U>
  Ref(const Ref<U>& other) noexcept : p_(other.get()) {
    if (p_ != nullptr)
      Base()->AddStrong();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  Ref(Ref<U>&& other) noexcept : p_(other.release()) {}
  ~Ref() { reset(); }

  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr))
      static_cast<Object*>(p)->ReleaseStrong();
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

  // Gives up ownership without touching the count.
  T* release() noexcept { return std::exchange(p_, nullptr); }
  // Takes over a count that the caller already holds.
  static Ref Adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }

 private:
  Object* Base() const noexcept { return static_cast<Object*>(p_); }
  T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> New(Args&&... args) {
  return Ref<T>::Adopt(new T(std::forward<Args>(args)...));
}

template <class T>
Ref<T> RefFromThis(T* self) {
  static_cast<Object*>(self)->Retain();
  return Ref<T>::Adopt(self);
}

}  // namespace platform::runtime
