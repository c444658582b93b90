#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace fuzz {

// Where the run is: the step and operation, for the message of the first difference.
struct StepContext {
  int step = -1;
  const char* operation = "set-up";
};

inline StepContext& CurrentStep() {
  static StepContext context;
  return context;
}

// The system differs from its model: say where and abort, so libFuzzer keeps the input.
[[noreturn]] inline void Difference(const char* what, const std::string& expected,
                                    const std::string& actual, const char* file, int line) {
  std::fprintf(stderr,
               "model difference at step %d (%s): %s\n  expected: %s\n  actual:   %s\n  at %s:%d\n",
               CurrentStep().step, CurrentStep().operation, what, expected.c_str(), actual.c_str(),
               file, line);
  std::abort();
}

template <class T>
std::string Show(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace fuzz

#define FUZZ_EXPECT_EQ(what, expected, actual)                                                 \
  do {                                                                                         \
    const auto& fuzzExpected = (expected);                                                     \
    const auto& fuzzActual = (actual);                                                         \
    if (!(fuzzExpected == fuzzActual))                                                         \
      ::fuzz::Difference(what, ::fuzz::Show(fuzzExpected), ::fuzz::Show(fuzzActual), __FILE__, \
                         __LINE__);                                                            \
  } while (false)
