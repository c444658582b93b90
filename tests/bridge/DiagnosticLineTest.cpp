/*
 * Exercises three ways of sending a diagnostic line to a control's log: passing format and
 * arguments on, composing the text first, and fitting in a message of any length. FormatCapture
 * shows the raw format string that log receives, while ScriptableRenderer shows the text after
 * formatting. Where a finished line is itself the format, the two views together show that percent
 * signs were doubled on the way in and came out single.
 */
#include "bridge/DiagnosticLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "renderer/ScriptableRenderer.h"

namespace ORVEX::WindowsVideoControl {
namespace {

using renderer::ScriptableRenderer;

// Keeps the format exactly as log receives it, and whether anything followed it.
class FormatCapture final : public IWindowsVideoControl {
 public:
  std::int32_t ORVEX_THISCALL setScreenSize(std::uint32_t, std::uint32_t) override { return 0; }
  std::int32_t ORVEX_THISCALL setWindow(HWND) override { return 0; }
  std::int32_t ORVEX_THISCALL renderFrame(std::uint32_t, std::uint32_t) override { return 0; }
  void ORVEX_CDECL log(std::int32_t level, const char* format, ...) override {
    levels.push_back(level);
    // Copied at once, because the pointer may lead to a buffer that lives no longer than the call.
    // The variadic arguments are left unread, so percent signs are seen before formatting
    // collapses them.
    formats.emplace_back(format);
  }
  std::vector<std::int32_t> levels;
  std::vector<std::string> formats;
};

TEST(DiagnosticLineTest, DirectHandsFormatAndArgumentsToLog) {
  ScriptableRenderer renderer;
  // A double under %f prints with six decimals, so 1080.5 must come out as 1080.500000.
  LogDirect(&renderer, 2048, "DX9ExVideoControl::onRegisterRenderParamsChanged %f x %f", 1920.0,
            1080.5);
  LogDirect(&renderer, 2048, "DXVAVideoControl::onUnloaded control %d", 7u);
  LogDirect(&renderer, 2, "DX9ExVideoControl::onRendering recreated video objects.");

  const auto calls = renderer.Calls(ScriptableRenderer::Op::kLog);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].level, 2048);
  EXPECT_EQ(calls[0].text,
            "DX9ExVideoControl::onRegisterRenderParamsChanged 1920.000000 x 1080.500000");
  EXPECT_EQ(calls[1].text, "DXVAVideoControl::onUnloaded control 7");
  EXPECT_EQ(calls[2].level, 2);
  EXPECT_EQ(calls[2].text, "DX9ExVideoControl::onRendering recreated video objects.");
}

TEST(DiagnosticLineTest, ComposedHandsTheFinishedLineToLogAsItsFormat) {
  FormatCapture capture;
  // 0x80004005 is 2147500037, too large for a signed 32-bit integer; the cast takes off 2^32 and
  // gives the -2147467259 expected below.
  LogComposed(&capture, 2, "DXVAVideoControl::onRendering control %d error rendering frame %d", 3u,
              static_cast<std::int32_t>(0x80004005u));
  ASSERT_EQ(capture.formats.size(), 1u);
  EXPECT_EQ(capture.levels[0], 2);
  EXPECT_EQ(capture.formats[0],
            "DXVAVideoControl::onRendering control 3 error rendering frame -2147467259");

  ScriptableRenderer renderer;
  LogComposed(&renderer, 4, "DX9ExVideoControl::updateWindow error %d", -5);
  EXPECT_THAT(renderer.LogLines(4),
              ::testing::ElementsAre("DX9ExVideoControl::updateWindow error -5"));
}

struct SizedCase {
  const char* message;
  const char* formatSeen;  // the message as log must receive it
};
// Test names show the message, not the bytes of its address.
void PrintTo(const SizedCase& c, std::ostream* os) {
  *os << '"' << c.message << '"';
}

class SizedLineTest : public ::testing::TestWithParam<SizedCase> {};

TEST_P(SizedLineTest, MessageReachesTheLogUnchanged) {
  const SizedCase& c = GetParam();
  FormatCapture capture;
  ScriptableRenderer renderer;
  // Both targets get the same two lines. For the message 100% the capture must hold 100%% and the
  // renderer must print 100% again.
  for (IWindowsVideoControl* target : {static_cast<IWindowsVideoControl*>(&capture),
                                       static_cast<IWindowsVideoControl*>(&renderer)}) {
    LogWithMessage(target, 4, "DX9ExVideoControl::onRendering %s", c.message);
    // Here an argument comes before the message, so the number must be filled in without
    // disturbing the message that follows.
    LogWithMessage(target, 4, "DXVAVideoControl::onRendering control %d surface %s", 12, c.message);
  }

  EXPECT_THAT(capture.formats,
              ::testing::ElementsAre(
                  std::string("DX9ExVideoControl::onRendering ") + c.formatSeen,
                  std::string("DXVAVideoControl::onRendering control 12 surface ") + c.formatSeen));
  EXPECT_THAT(renderer.LogLines(4),
              ::testing::ElementsAre(
                  std::string("DX9ExVideoControl::onRendering ") + c.message,
                  std::string("DXVAVideoControl::onRendering control 12 surface ") + c.message));
}

// Unescaped, the conversions in these messages would make log read arguments that were not passed,
// and %n would even write through one. A lone % at the end is an incomplete conversion, so it
// needs doubling too.
INSTANTIATE_TEST_SUITE_P(
    PercentSigns, SizedLineTest,
    ::testing::Values(SizedCase{"Value does not fall within the expected range.",
                                "Value does not fall within the expected range."},
                      SizedCase{"%s", "%%s"}, SizedCase{"%%", "%%%%"}, SizedCase{"100%", "100%%"},
                      SizedCase{"%d%n%x %", "%%d%%n%%x %%"}, SizedCase{"", ""}));

TEST(DiagnosticLineTest, SizedKeepsALongMessageToItsLastCharacter) {
  for (std::size_t length : {129u, 1001u, 70000u}) {
    // The filler is one short of the length and the Z completes it: 129 gives 128 characters plus
    // Z, with the percent sign at index 64. Losing even the last character would drop the Z, and
    // the doubled percent sign makes the format longer than the message.
    std::string message(length - 1, 'm');
    message[length / 2] = '%';
    message += 'Z';
    ScriptableRenderer renderer;
    LogWithMessage(&renderer, 4, "DXVAVideoControl::onRendering control %d surface %s", 1,
                   message.c_str());
    const auto lines = renderer.LogLines(4);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "DXVAVideoControl::onRendering control 1 surface " + message)
        << "message length " << length;
  }
}

TEST(DiagnosticLineTest, SizedTakesAMissingMessageAsEmpty) {
  ScriptableRenderer renderer;
  // The text before the missing message must still be logged, with its trailing space.
  LogWithMessage(&renderer, 4, "DX9ExVideoControl::onRendering %s", nullptr);
  EXPECT_THAT(renderer.LogLines(), ::testing::ElementsAre("DX9ExVideoControl::onRendering "));
}

}  // namespace
}  // namespace ORVEX::WindowsVideoControl
