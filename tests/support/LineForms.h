#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "renderer/ScriptableRenderer.h"

// How a presenter hands a diagnostic line to the renderer's log, told apart from the log call
// the renderer stand-in recorded.
namespace line_forms {

enum class Form {
  kDirect,    // the format with its conversions, and the values as arguments
  kComposed,  // the finished line, shorter than 128 bytes, as the format alone
  kSized,     // the finished line with every percent sign doubled, as the format alone
};

inline const char* Name(Form form) {
  switch (form) {
    case Form::kDirect:
      return "direct";
    case Form::kComposed:
      return "composed in 128 bytes";
    case Form::kSized:
      return "sized";
  }
  return "?";
}

struct Expected {
  std::int32_t level = 0;
  Form form = Form::kDirect;
  std::string line;                    // as the log prints it
  std::string format;                  // direct only: the format as the presenter passes it
  std::vector<std::string> arguments;  // direct only: each argument as printed
};

inline Expected Direct(std::int32_t level, std::string line, std::string format,
                       std::vector<std::string> arguments) {
  return {level, Form::kDirect, std::move(line), std::move(format), std::move(arguments)};
}
inline Expected Composed(std::int32_t level, std::string line) {
  return {level, Form::kComposed, std::move(line), {}, {}};
}
inline Expected Sized(std::int32_t level, std::string line) {
  return {level, Form::kSized, std::move(line), {}, {}};
}

inline std::string DoublePercentSigns(const std::string& text) {
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '%')
      doubled += '%';
  }
  return doubled;
}

// `call` is a log call that printed `expected.line` at its level, handed over in its form.
inline void ExpectHandedOverAs(const renderer::ScriptableRenderer::Call& call,
                               const Expected& expected) {
  SCOPED_TRACE(std::string("the ") + Name(expected.form) + " form of \"" + expected.line + "\"");
  EXPECT_EQ(call.op, renderer::ScriptableRenderer::Op::kLog);
  EXPECT_EQ(call.level, expected.level);
  EXPECT_EQ(call.text, expected.line);
  switch (expected.form) {
    case Form::kDirect:
      EXPECT_EQ(call.format, expected.format);
      EXPECT_EQ(call.arguments, expected.arguments);
      break;
    case Form::kComposed:
      EXPECT_EQ(call.format, expected.line);
      EXPECT_TRUE(call.arguments.empty());
      EXPECT_LT(call.format.size(), 128u);
      break;
    case Form::kSized:
      EXPECT_EQ(call.format, DoublePercentSigns(expected.line));
      EXPECT_TRUE(call.arguments.empty());
      break;
  }
}

// Exactly one of the renderer's log calls printed `expected.line`, and it came in its form.
inline void ExpectLoggedOnceAs(const renderer::ScriptableRenderer& renderer,
                               const Expected& expected) {
  std::vector<renderer::ScriptableRenderer::Call> matching;
  for (const auto& call : renderer.Calls(renderer::ScriptableRenderer::Op::kLog)) {
    if (call.text == expected.line)
      matching.push_back(call);
  }
  ASSERT_EQ(matching.size(), 1u) << "log calls that printed \"" << expected.line << "\"";
  ExpectHandedOverAs(matching.front(), expected);
}

}  // namespace line_forms
