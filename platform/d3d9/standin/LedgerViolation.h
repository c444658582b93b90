#pragma once

#include <stdexcept>
#include <string>

namespace platform::d3d9 {

// A stand-in was handed a pointer that is no live stand-in object: on the platform a crash or
// worse. Not a platform exception, so that no handler of the system catches it and the test
// that caused it fails with this message.
class LedgerViolation : public std::logic_error {
 public:
  explicit LedgerViolation(const std::string& what) : std::logic_error(what) {}
};

}  // namespace platform::d3d9
