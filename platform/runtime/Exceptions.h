#pragma once

#include <stdexcept>
#include <string>

namespace platform::runtime {

// The runtime's exceptions carry a Message, as text in the platform's own encoding.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class ArgumentException : public Exception {
 public:
  using Exception::Exception;
};

class ArgumentNullException : public ArgumentException {
 public:
  using ArgumentException::ArgumentException;
};

class ArgumentOutOfRangeException : public ArgumentException {
 public:
  using ArgumentException::ArgumentException;
};

class InvalidOperationException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform::runtime
