#include <string>
#include <thread>

#include "platform/d3d9/standin/ObjectLedger.h"
#include "tests/host/HostCases.h"
#include "tests/host/TwoUiThreads.h"
#include "tests/host/standin/ScriptedHostFixture.h"

namespace host_test::scripted {
namespace {

using ORVEX::WindowsVideoControl::kDXVAControlType;

class TwoUiThreadsTest : public HostTest, public ::testing::WithParamInterface<ModeCase> {};

// Two UI threads load and probe at the same moment on a capable adapter, then draw: both probe,
// and both settle on DXVA-HD.
TEST_P(TwoUiThreadsTest, EachThreadLoadsAndDrawsItsOwnHosts) {
  window->Close();
  ProbesReachingDirect3D();
  RunTwoUiThreadsAndCheck(GetParam());
  EXPECT_EQ(ProbesReachingDirect3D(), GetParam().expectedProbes);
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoUiThreadsTest,
                         ::testing::Values(ModeCase{"AutoBothProbeAtOnce",
                                                    DX9VideoControl::kAutoMode, kDXVAControlType,
                                                    2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The probe writes the mode once, after it has released every object it made. A second UI thread
// that loads a host while the first is still inside the probe's last release (of the Direct3D
// object) must find the mode undecided, and so probe for itself.
struct ReleaseCase {
  const char* name;
  bool capableAdapter;
  std::int32_t decided;
  Presenter kind;
};

class ModeAfterTheReleases : public HostTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ModeAfterTheReleases, ASecondUiThreadFindsItUndecidedWhileTheFirstStillReleases) {
  const ReleaseCase& c = GetParam();
  if (!c.capableAdapter) {
    auto profile = platform::dxva2::AdapterProfile::Capable();
    profile.results.dxvahdCreateDevice = E_FAIL;
    platform::dxva2::SetAdapterProfile(profile);
  }
  bool stopped = false;
  std::int32_t modeSeenInside = -100;
  Presenter otherThreadsKind = Presenter::kNone;
  platform::d3d9::ObjectLedger::OnNextDestroyed("IDirect3D9Ex", [&] {
    stopped = true;
    modeSeenInside = Mode();
    std::thread([&] {
      auto otherWindow = New<platform::wpf::Window>();
      auto otherCanvas = New<platform::wpf::Canvas>();
      otherWindow->SetContent(otherCanvas);
      auto otherHost = New<DX9VideoControl>();
      otherCanvas->Children().Add(otherHost);
      otherWindow->Show();  // loads it: finds the mode as the first thread left it
      platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
      otherThreadsKind = KindOf(*otherHost);
      otherWindow->Close();
      platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
    }).join();
  });

  auto host = AddHost();
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  ASSERT_TRUE(stopped) << "the probe released no Direct3D object";
  EXPECT_EQ(modeSeenInside, DX9VideoControl::kAutoMode);
  EXPECT_EQ(ProbesReachingDirect3D(), 2u) << "the second thread probed for itself";
  EXPECT_EQ(otherThreadsKind, c.kind);
  EXPECT_EQ(KindOf(*host), c.kind);
  EXPECT_EQ(Mode(), c.decided);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ModeAfterTheReleases,
    ::testing::Values(
        ReleaseCase{"DecidesDXVAHD", true, DX9VideoControl::kDXVAHDMode, Presenter::kDXVA},
        ReleaseCase{"DecidesDX9", false, DX9VideoControl::kDX9Mode, Presenter::kDX9Ex}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host_test::scripted
