/*
 * Checks what ScriptableRenderer keeps of a printf-style log call: the level, the format as
 * passed, each argument converted on its own, and the finished line. Each LogCase holds a lambda
 * that makes a real call through IWindowsVideoControl. The parameterized test runs it on a fresh
 * renderer and compares the one recorded call with the expected fields. A separate test covers a
 * null format.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "renderer/ScriptableRenderer.h"

namespace renderer {
namespace {

using Op = ScriptableRenderer::Op;

// One log call as a caller makes it, and what the renderer must keep of it.
struct LogCase {
  const char* name;
  // A variadic argument list cannot be stored in a table, so each case wraps its whole call. The
  // level passed must be 7, because the test body expects that number for every case.
  std::function<void(IWindowsVideoControl&)> call;
  const char* format;
  // One string per conversion, formatted with its own flags, width and precision. A star's value
  // gets no entry of its own, and %% adds none.
  std::vector<std::string> arguments;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in LogCase's namespace.
// Without it a failure would print the case as raw bytes.
void PrintTo(const LogCase& c, std::ostream* os) {
  *os << c.name;
}

class LogFormTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogFormTest, KeepsLevelFormatEachArgumentAndTheLine) {
  const LogCase& c = GetParam();
  ScriptableRenderer renderer;
  c.call(renderer);
  const auto calls = renderer.Calls(Op::kLog);
  // Must be an ASSERT: going on with no recorded call would index an empty vector below.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].level, 7);
  EXPECT_EQ(calls[0].format, c.format);
  EXPECT_EQ(calls[0].arguments, c.arguments);
  EXPECT_EQ(calls[0].text, c.text);
}

// Target for %n, which in standard printf stores the count of characters written so far through
// its pointer. At namespace scope, the lambda can name it without a capture.
int notWritten = -1;

INSTANTIATE_TEST_SUITE_P(
    Conversions, LogFormTest,
    ::testing::Values(LogCase{.name = "Numbers",
                              .call =
                                  [](IWindowsVideoControl& r) {
                                    r.log(7, "w %d h %u x %x %f", -3, 4000000000u, 255u, 1920.5);
                                  },
                              .format = "w %d h %u x %x %f",
                              .arguments = {"-3", "4000000000", "ff", "1920.500000"},
                              .text = "w -3 h 4000000000 x ff 1920.500000"},
                      LogCase{.name = "FlagsWidthPrecisionAndStars",
                              .call =
                                  [](IWindowsVideoControl& r) {
                                    // %-4d pads 7 on the right to four characters. 2.25 is an
                                    // exact tie, so one decimal gives 2.2, zero-padded to five as
                                    // 002.2. The stars take 3 as a width for 9 and 2 as a
                                    // precision that cuts "abc" to "ab".
                                    r.log(7, "[%-4d|%05.1f|%*d|%.*s]", 7, 2.25, 3, 9, 2, "abc");
                                  },
                              .format = "[%-4d|%05.1f|%*d|%.*s]",
                              .arguments = {"7   ", "002.2", "  9", "ab"},
                              .text = "[7   |002.2|  9|ab]"},
                      LogCase{.name = "LengthModifiersAndText",
                              .call =
                                  [](IWindowsVideoControl& r) {
                                    // -5000000000 does not fit in 32 bits, so ignoring the ll
                                    // modifier would change its digits.
                                    r.log(7, "%lld %ld %zu %c %s", -5000000000ll, -2l,
                                          std::size_t{12}, 'Q', "text");
                                  },
                              .format = "%lld %ld %zu %c %s",
                              .arguments = {"-5000000000", "-2", "12", "Q", "text"},
                              .text = "-5000000000 -2 12 Q text"},
                      LogCase{.name = "PercentSignsTakeNoArgument",
                              .call = [](IWindowsVideoControl& r) { r.log(7, "100%% of %d%%", 3); },
                              .format = "100%% of %d%%",
                              .arguments = {"3"},
                              .text = "100% of 3%"},
                      LogCase{.name = "AFinishedLineAlone",
                              .call =
                                  [](IWindowsVideoControl& r) {
                                    r.log(7, "DX9ExVideoControl::onRendering 50%% done");
                                  },
                              .format = "DX9ExVideoControl::onRendering 50%% done",
                              .arguments = {},
                              .text = "DX9ExVideoControl::onRendering 50% done"},
                      LogCase{
                          .name = "NIsNotCarriedOutInTheArguments",
                          .call = [](IWindowsVideoControl& r) { r.log(7, "%d%n", 1, &notWritten); },
                          .format = "%d%n",
                          .arguments = {"1", "%n"},
                          .text = "1"}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return info.param.name; });

// A null format still counts as a call: it is recorded with its level, and the other fields stay
// empty.
TEST(ScriptableRendererLogTest, NullFormatIsKeptAsNothing) {
  ScriptableRenderer renderer;
  renderer.log(4, nullptr);
  const auto calls = renderer.Calls(Op::kLog);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].level, 4);
  EXPECT_TRUE(calls[0].format.empty());
  EXPECT_TRUE(calls[0].arguments.empty());
  EXPECT_TRUE(calls[0].text.empty());
}

}  // namespace
}  // namespace renderer
