/*
 * Provokes single log lines of the presenter and checks the level, text and call form of each. A
 * case pairs a name with a function that steers the fixture through connecting, announcing,
 * delivering, frames and pumps, then returns the expected line. The one parameterised test runs
 * that function and afterwards searches what the scriptable renderer recorded. Results for the
 * renderer have to be scripted before the step that makes the presenter call it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/d3d9/BackBufferCheck.h"
#include "tests/dx9ex/DX9ExFixture.h"
#include "tests/support/LineForms.h"

namespace dx9ex_test {
namespace {

using line_forms::Expected;

// Each presenter line is provoked once, then found among the log calls with its level and form.
class DX9ExLineFormTest : public DX9ExTest {
 public:
  using DX9ExTest::Announce;
  using DX9ExTest::Connect;
  using DX9ExTest::Deliver;
  using DX9ExTest::Frame;
  using DX9ExTest::FrameNotice;
  using DX9ExTest::NewSurface;
  using DX9ExTest::Pump;
  using DX9ExTest::renderer;
  using DX9ExTest::window;

  // A surface of the test's own kind, given back after the presenter is gone.
  IDirect3DSurface9* Own(IDirect3DSurface9* s) {
    // One entry stands for one reference to give back, so handing in the same surface twice would
    // release it twice.
    own_.push_back(s);
    return s;
  }
  std::string WindowNumber() const {
    // The pointer-sized handle is cut to its low 32 bits and read as signed, as %d prints it: a
    // low half of 0x80000001 gives -2147483647.
    return std::to_string(static_cast<std::int32_t>(window->NativeHandle()));
  }

 protected:
  void TearDown() override {
    // The presenter borrows its surfaces, so it has to be torn down while they still live;
    // releasing them first could leave it with a dangling pointer.
    DX9ExTest::TearDown();
    for (IDirect3DSurface9* s : own_)
      s->Release();
  }

 private:
  std::vector<IDirect3DSurface9*> own_;
};

struct LineCase {
  // Doubles as the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Drives the presenter to write its line and says what that line must look like.
  std::function<Expected(DX9ExLineFormTest&)> provoke;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class DX9ExLineFormCases : public DX9ExLineFormTest,
                           public ::testing::WithParamInterface<LineCase> {};

TEST_P(DX9ExLineFormCases, LineHasItsLevelAndForm) {
  const Expected expected = GetParam().provoke(*this);
  line_forms::ExpectLoggedOnceAs(renderer, expected);
}

// The rejection shows in the frame that tries to attach the surface, not in the delivery, so the
// frame must run before the line is looked for.
Expected Rejected(DX9ExLineFormTest& t, IDirect3DSurface9* surface, const std::string& message) {
  t.Connect();
  t.Deliver(surface, 16, 16);
  t.Frame();
  return line_forms::Sized(4, "DX9ExVideoControl::onRendering " + message);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DX9ExLineFormCases,
    ::testing::Values(
        LineCase{"RegisterRenderParamsChanged",
                 [](DX9ExLineFormTest& t) {
                   // Set before the announcement, whose callback logs the size at once. The
                   // fractions show that nothing is cut off: %f turns 2560.5 into 2560.500000.
                   platform::wpf::testing::SetVirtualScreenSize(2560.5, 1440.25);
                   t.Frame();
                   t.Announce(&t.renderer);
                   return line_forms::Direct(
                       2048,
                       "DX9ExVideoControl::onRegisterRenderParamsChanged 2560.500000 x 1440.250000",
                       "DX9ExVideoControl::onRegisterRenderParamsChanged %f x %f",
                       {"2560.500000", "1440.250000"});
                 }},
        LineCase{"UpdateWindow",
                 [](DX9ExLineFormTest& t) {
                   t.Frame();
                   t.Announce(&t.renderer);
                   // The announcement just queues the window update; the line is written when the
                   // pump runs it.
                   t.Pump();
                   return line_forms::Direct(
                       2048, "DX9ExVideoControl::updateWindow " + t.WindowNumber(),
                       "DX9ExVideoControl::updateWindow %d", {t.WindowNumber()});
                 }},
        LineCase{"UpdateWindowError",
                 [](DX9ExLineFormTest& t) {
                   t.Frame();
                   t.renderer.SetResults(Op::kSetWindow, {-2147467259});
                   t.Announce(&t.renderer);
                   t.Pump();
                   return line_forms::Composed(4,
                                               "DX9ExVideoControl::updateWindow error -2147467259");
                 }},
        LineCase{"ErrorRenderingFrame",
                 [](DX9ExLineFormTest& t) {
                   t.Connect();
                   t.renderer.SetResults(Op::kRenderFrame, {5});
                   // The notice sends the frame down the draw path, which logs a failure; the
                   // retry path would fail silently.
                   t.FrameNotice();
                   t.Frame();
                   return line_forms::Composed(
                       2, "DX9ExVideoControl::onRendering error rendering frame 5");
                 }},
        LineCase{"RecreatedVideoObjects",
                 [](DX9ExLineFormTest& t) {
                   t.Connect();
                   // One scripted result: the first render returns 5 and the second succeeds,
                   // which is what brings the line about recreated objects.
                   t.renderer.SetResults(Op::kRenderFrame, {5});
                   t.FrameNotice();
                   t.Frame();  // draw path fails
                   t.Frame();  // retry path succeeds
                   return line_forms::Direct(
                       2, "DX9ExVideoControl::onRendering recreated video objects.",
                       "DX9ExVideoControl::onRendering recreated video objects.", {});
                 }},
        LineCase{
            "RejectedSurfaceOfTheWrongFormat",
            [](DX9ExLineFormTest& t) {
              IDirect3DSurface9* s = t.Own(test_surfaces::CreateSurface(
                  16, 16, test_surfaces::SurfaceKind::kR5G6B5RenderTarget));
              const std::string message =
                  platform::d3d9::CheckBackBuffer(static_cast<IDirect3DSurface9*>(s)).rejection;
              // An accepted surface would give an empty text, and the case would then wait for a
              // line with nothing after its prefix.
              EXPECT_FALSE(message.empty());
              return Rejected(t, s, message);
            }}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dx9ex_test
