#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace renderer {

// The text printf would print for a log call: measured first, so a line of any length is kept
// whole. A format printf rejects is kept as it stands rather than lost.
std::string FormatLine(const char* format, va_list args);

// Each argument of a log call, printed on its own by its conversion in `format` (flags, width
// and precision included, a '*' taken from the arguments as printf takes it): "%5.1f" with 2.25
// gives "  2.2". Conversions that consume no argument ("%%") give nothing; %n is not carried
// out, its argument shows as "%n". Parsing stops at a conversion it does not know.
std::vector<std::string> FormatArguments(const char* format, va_list args);

}  // namespace renderer
