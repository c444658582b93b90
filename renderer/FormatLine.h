#pragma once

#include <cstdarg>
#include <string>

namespace renderer {

// The text printf would print for a log call: measured first, so a line of any length is kept
// whole. A format printf rejects is kept as it stands rather than lost.
std::string FormatLine(const char* format, va_list args);

}  // namespace renderer
