/*
 * Turns a printf-style log call into text, either as one whole line or as a list with one string
 * per argument. Both ways measure with a null buffer first and then print into a string of exactly
 * that length. The per-argument way walks the format itself, rebuilds each directive with any '*'
 * replaced by its number, and reads the argument with the type that the directive implies. Reading
 * the right type each time is what keeps the later arguments in step.
 */
#include "renderer/FormatLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace renderer {

namespace {
// What a wint_t passes as through `...`: itself, or int where it is narrower (Windows).
using WideCharArgument = std::conditional_t<(sizeof(std::wint_t) < sizeof(int)), int, std::wint_t>;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string FormatLine(const char* format, va_list args) {
  // A va_list cannot be reused once vsnprintf has read it, so the measuring pass works on a copy.
  // The second pass uses up args itself, and the caller must not read from it afterwards.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0)
    return format;
  std::string text(static_cast<std::size_t>(length), '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null. For 123
  // printed by "%d", length is 3 and vsnprintf is told 4.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

namespace {

// One value printed by one printf directive.
template <class T>
std::string Print(const std::string& directive, T value) {
  // T must be the type the directive expects after default argument promotion, since snprintf
  // cannot check it.
  const int length = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (length < 0)
    return directive;
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, directive.c_str(), value);
  return text;
}

// A '*' in a directive, taken from the arguments as printf does.
void TakeStar(const char*& c, std::string& directive, va_list& args) {
  // The list is taken by reference so that the caller goes on after the int read here. "%*d" with
  // 6 and 42 becomes "%6d", which leaves 42 as the next argument.
  if (*c == '*') {
    directive += std::to_string(va_arg(args, int));
    ++c;
  }
  while (*c >= '0' && *c <= '9')
    directive += *c++;
}

}  // namespace

std::vector<std::string> FormatArguments(const char* format, va_list args) {
  std::vector<std::string> printed;
  va_list rest;
  // Reading from a copy leaves the caller's list where it was, so the same arguments can still go
  // to FormatLine.
  va_copy(rest, args);
  for (const char* c = format; *c != '\0'; ++c) {
    if (*c != '%')
      continue;
    if (c[1] == '%') {
      // Steps over the second '%', which would otherwise be taken as the start of a new directive.
      ++c;
      continue;
    }
    std::string directive = "%";
    ++c;
    // The test for the end is needed because strchr also finds the terminating null of its search
    // string.
    while (*c != '\0' && std::strchr("-+ #0'", *c) != nullptr)
      directive += *c++;
    TakeStar(c, directive, rest);
    if (*c == '.') {
      directive += *c++;
      TakeStar(c, directive, rest);
    }
    std::string length;
    while (*c != '\0' && std::strchr("hljztL", *c) != nullptr)
      length += *c++;
    const char conversion = *c;
    // The format ended inside a directive. Going on would let the loop's increment step past the
    // terminator.
    if (conversion == '\0')
      break;
    directive += length;
    directive += conversion;
    // "h" and "hh" take the int branch, as shorter integers are promoted when passed. The length
    // stays in the directive, so printf still narrows the value: 300 under "%hhd" prints as 44.
    if (std::strchr("di", conversion) != nullptr) {
      if (length == "l")
        printed.push_back(Print(directive, va_arg(rest, long)));
      else if (length == "ll")
        printed.push_back(Print(directive, va_arg(rest, long long)));
      else if (length == "j")
        printed.push_back(Print(directive, va_arg(rest, std::intmax_t)));
      else if (length == "z")
        printed.push_back(Print(directive, va_arg(rest, std::make_signed_t<std::size_t>)));
      else if (length == "t")
        printed.push_back(Print(directive, va_arg(rest, std::ptrdiff_t)));
      else
        printed.push_back(Print(directive, va_arg(rest, int)));
    } else if (std::strchr("uoxX", conversion) != nullptr) {
      if (length == "l")
        printed.push_back(Print(directive, va_arg(rest, unsigned long)));
      else if (length == "ll")
        printed.push_back(Print(directive, va_arg(rest, unsigned long long)));
      else if (length == "j")
        printed.push_back(Print(directive, va_arg(rest, std::uintmax_t)));
      else if (length == "z")
        printed.push_back(Print(directive, va_arg(rest, std::size_t)));
      else if (length == "t")
        printed.push_back(Print(directive, va_arg(rest, std::make_unsigned_t<std::ptrdiff_t>)));
      else
        printed.push_back(Print(directive, va_arg(rest, unsigned)));
    } else if (std::strchr("fFeEgGaA", conversion) != nullptr) {
      // A float arrives as a double, so only "L" needs a different read.
      if (length == "L")
        printed.push_back(Print(directive, va_arg(rest, long double)));
      else
        printed.push_back(Print(directive, va_arg(rest, double)));
    } else if (conversion == 'c') {
      if (length == "l")
        printed.push_back(
            Print(directive, static_cast<std::wint_t>(va_arg(rest, WideCharArgument))));
      else
        printed.push_back(Print(directive, va_arg(rest, int)));
    } else if (conversion == 's') {
      if (length == "l")
        printed.push_back(Print(directive, va_arg(rest, const wchar_t*)));
      else
        printed.push_back(Print(directive, va_arg(rest, const char*)));
    } else if (conversion == 'p') {
      printed.push_back(Print(directive, va_arg(rest, void*)));
    } else if (conversion == 'n') {
      (void)va_arg(rest, void*);
      printed.push_back("%n");
    } else {
      break;  // unknown: the types of what follows cannot be known
    }
  }
  va_end(rest);
  return printed;
}
#pragma GCC diagnostic pop

}  // namespace renderer
