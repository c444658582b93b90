#include "bridge/DiagnosticLine.h"

#include <memory>

namespace ORVEX::WindowsVideoControl {

namespace {

// The message with every percent sign doubled, so that log, formatting the composed line,
// prints the message as it stands.
std::unique_ptr<char[]> DoublePercentSigns(const char* message) {
  std::size_t length = 0;
  for (const char* c = message; *c != '\0'; ++c)
    length += *c == '%' ? 2 : 1;
  auto escaped = std::make_unique<char[]>(length + 1);
  char* out = escaped.get();
  for (const char* c = message; *c != '\0'; ++c) {
    *out++ = *c;
    if (*c == '%')
      *out++ = '%';
  }
  *out = '\0';
  return escaped;
}

// Formats the whole line into a buffer of exactly its length plus the terminator and hands it
// to log as the format, alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class... Args>
void LogSized(IWindowsVideoControl* renderer, std::int32_t level, const char* format,
              Args... args) {
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length < 0)
    return;
  const std::size_t size = static_cast<std::size_t>(length) + 1;
  auto line = std::make_unique_for_overwrite<char[]>(size);
  std::snprintf(line.get(), size, format, args...);
  renderer->log(level, line.get());
}
#pragma GCC diagnostic pop

}  // namespace

void LogWithMessage(IWindowsVideoControl* renderer, std::int32_t level, const char* format,
                    const char* message) {
  const auto escaped = DoublePercentSigns(message != nullptr ? message : "");
  LogSized(renderer, level, format, escaped.get());
}

void LogWithMessage(IWindowsVideoControl* renderer, std::int32_t level, const char* format,
                    std::int32_t id, const char* message) {
  const auto escaped = DoublePercentSigns(message != nullptr ? message : "");
  LogSized(renderer, level, format, id, escaped.get());
}

}  // namespace ORVEX::WindowsVideoControl
