#pragma once

// A named point between two steps of a function where a test can stop the running thread, or act
// itself, to make one interleaving happen on purpose. Seams exist only in builds that define
// ORVEX_ENABLE_TEST_SEAMS (the tests' own build of the presenters); everywhere else the macro
// expands to nothing and costs nothing.

#if defined(ORVEX_ENABLE_TEST_SEAMS)

#include <atomic>
#include <functional>
#include <string_view>

namespace orvex::base {

// The one handler that every seam calls, with the seam's name, on the thread that reached it.
// Any thread. The handler does its own synchronisation; reaching a seam with no handler
// installed does nothing.
class TestSeams {
 public:
  using Handler = std::function<void(std::string_view name)>;

  static void Hit(std::string_view name) {
    if (const Handler* handler = Installed().load())
      (*handler)(name);
  }

  // Installs `handler` for its scope. The scope must outlive every thread that may reach a seam
  // meanwhile (tests join their threads first).
  class Scope {
   public:
    explicit Scope(Handler handler) : handler_(std::move(handler)) { Installed().store(&handler_); }
    ~Scope() { Installed().store(nullptr); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    const Handler handler_;
  };

 private:
  static std::atomic<const Handler*>& Installed() {
    static std::atomic<const Handler*> installed{nullptr};
    return installed;
  }
};

}  // namespace orvex::base

#define ORVEX_TEST_SEAM(name) ::orvex::base::TestSeams::Hit(name)

#else

#define ORVEX_TEST_SEAM(name) static_cast<void>(0)

#endif
