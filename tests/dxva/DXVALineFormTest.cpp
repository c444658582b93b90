/*
 * Parameterized tests that pin the level and form of five presenter log lines. Each case carries a
 * function that drives the shared fixture until the presenter writes its line, then returns the
 * line expected. The single test body runs that function first and then searches the renderer's
 * recorded log calls for exactly one match.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "platform/d3d9/BackBufferCheck.h"
#include "tests/dxva/DXVAFixture.h"
#include "tests/support/LineForms.h"

namespace dxva_test {
namespace {

using line_forms::Expected;

// Each presenter line is provoked once, then found among the log calls with its level and form.
class DXVALineFormTest : public DXVATest {
 public:
  using DXVATest::Connect;
  using DXVATest::Deliver;
  using DXVATest::Frame;
  using DXVATest::Image;
  using DXVATest::renderer;
  using DXVATest::Unload;

  // Printed as signed 32-bit to agree with the %d in the log format, so a handle of 0xFFFFFFFF
  // reads "-1".
  std::string Id() const { return std::to_string(static_cast<std::int32_t>(presenter->Handle())); }
};

struct LineCase {
  // Becomes the test name's suffix, so it must be unique here and hold only letters, digits or
  // underscores.
  const char* name;
  // Drives the presenter to write its line and says what that line must look like.
  std::function<Expected(DXVALineFormTest&)> provoke;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class DXVALineFormCases : public DXVALineFormTest,
                          public ::testing::WithParamInterface<LineCase> {};

TEST_P(DXVALineFormCases, LineHasItsLevelAndForm) {
  // The expected text contains the presenter's id, so it is built during the run, not in the
  // table.
  const Expected expected = GetParam().provoke(*this);
  line_forms::ExpectLoggedOnceAs(renderer, expected);
}

// The presenter owns the delivered surface's reference and gives it back when it unloads.
Expected Rejected(DXVALineFormTest& t, IDirect3DSurface9* surface, const std::string& message) {
  t.Connect();
  // Delivery only leaves the surface pending; the frame after it tries to attach it and logs the
  // rejection.
  t.Deliver(surface);
  t.Frame();
  return line_forms::Sized(
      4, "DXVAVideoControl::onRendering control " + t.Id() + " surface " + message);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DXVALineFormCases,
    ::testing::Values(
        LineCase{"Unloaded",
                 [](DXVALineFormTest& t) {
                   t.Connect();
                   t.Unload();
                   return line_forms::Direct(2048, "DXVAVideoControl::onUnloaded control " + t.Id(),
                                             "DXVAVideoControl::onUnloaded control %d", {t.Id()});
                 }},
        LineCase{"ErrorRenderingFrame",
                 [](DXVALineFormTest& t) {
                   t.Connect();
                   // The scripted result -7 must reappear as the number ending the line.
                   t.renderer.SetResults(Op::kRenderFrame, {-7});
                   t.Frame();
                   return line_forms::Composed(2, "DXVAVideoControl::onRendering control " +
                                                      t.Id() + " error rendering frame -7");
                 }},
        LineCase{"TryLockFailed",
                 [](DXVALineFormTest& t) {
                   t.Connect();
                   // Holding the image across the tick makes that frame's TryLock fail.
                   t.Image()->HoldForCopy();
                   platform::wpf::FrameClock::Tick();
                   t.Image()->ReleaseCopy();
                   return line_forms::Composed(
                       2, "DXVAVideoControl::onRendering TryLock failed control " + t.Id());
                 }},
        LineCase{
            "RejectedSurfaceThatIsNoRenderTarget",
            [](DXVALineFormTest& t) {
              IDirect3DSurface9* s =
                  test_surfaces::CreateSurface(16, 8, test_surfaces::SurfaceKind::kOffscreenPlain);
              const std::string message =
                  platform::d3d9::CheckBackBuffer(static_cast<IDirect3DSurface9*>(s)).rejection;
              // An empty message would mean the surface was accepted. EXPECT is used because
              // ASSERT cannot appear in a function returning a value.
              EXPECT_FALSE(message.empty());
              return Rejected(t, s, message);
            }}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dxva_test
