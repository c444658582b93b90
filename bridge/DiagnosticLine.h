#pragma once

#include <cstdint>
#include <cstdio>

#include "base/Compiler.h"
#include "bridge/IWindowsVideoControl.h"

namespace ORVEX::WindowsVideoControl {

// The three forms in which diagnostic lines reach the renderer's log. The level is passed as it
// is; `renderer` must not be null.

// Direct: the format and its arguments go to log, which formats them.
template <class... Args>
void LogDirect(IWindowsVideoControl* renderer, std::int32_t level, const char* format,
               Args... args) {
  renderer->log(level, format, args...);
}

// Composed: the line is formatted into a fixed 128-byte buffer on the stack, without allocation,
// and handed to log as the format, alone. Only for lines whose arguments are numbers, so the
// composed line holds no percent sign.
inline constexpr std::size_t kComposedLineSize = 128;
template <class... Args>
ORVEX_NOINLINE ORVEX_COLD void LogComposed(IWindowsVideoControl* renderer, std::int32_t level,
                                           const char* format, Args... args) {
  char line[kComposedLineSize];
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#endif
  std::snprintf(line, sizeof line, format, args...);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  renderer->log(level, line);
}

// Sized: `format` ends with one %s for `message` (text in the system's ANSI code page), which may
// be preceded by %d for `id`. Every percent sign of the message is doubled, the whole line is
// composed in a buffer of exactly its length plus the terminator and handed to log as the
// format, alone, so that the message prints intact to its last character.
ORVEX_COLD void LogWithMessage(IWindowsVideoControl* renderer, std::int32_t level,
                               const char* format, const char* message);
ORVEX_COLD void LogWithMessage(IWindowsVideoControl* renderer, std::int32_t level,
                               const char* format, std::int32_t id, const char* message);

}  // namespace ORVEX::WindowsVideoControl
