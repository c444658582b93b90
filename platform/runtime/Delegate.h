#pragma once

#include <type_traits>

#include "platform/runtime/Object.h"

namespace platform::runtime {

template <class Signature>
class Delegate;

// A bound method: a plain target pointer and the method to call on it. It does not keep its
// target alive (an object's own handlers hold a plain `this`); whoever must keep the target
// alive (a static event, a dispatcher queue) takes a strong reference through Owner().
// Two delegates are equal when they call the same method on the same target, which is how a
// handler is found again for removal.
template <class R, class... Args>
class Delegate<R(Args...)> {
 public:
  Delegate() noexcept = default;

  template <auto Method, class T>
  static Delegate Bind(T* target) noexcept {
    Delegate d;
    d.target_ = target;
    d.thunk_ = [](void* t, Args... args) -> R {
      return (static_cast<T*>(t)->*Method)(static_cast<Args>(args)...);
    };
    if constexpr (std::is_base_of_v<Object, T>)
      d.owner_ = static_cast<Object*>(target);
    return d;
  }

  R operator()(Args... args) const { return thunk_(target_, static_cast<Args>(args)...); }
  explicit operator bool() const noexcept { return thunk_ != nullptr; }
  // The managed object whose method this is, or null.
  Object* Owner() const noexcept { return owner_; }

  friend bool operator==(const Delegate& a, const Delegate& b) noexcept {
    return a.target_ == b.target_ && a.thunk_ == b.thunk_;
  }

 private:
  void* target_ = nullptr;
  R (*thunk_)(void*, Args...) = nullptr;
  Object* owner_ = nullptr;
};

}  // namespace platform::runtime
