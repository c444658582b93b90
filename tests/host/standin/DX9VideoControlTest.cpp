#include <string>
#include <vector>

#include "tests/host/HostCases.h"
#include "tests/host/standin/ScriptedHostFixture.h"

namespace host_test::scripted {
namespace {

// Modes fixed before the first load, then the probe on a scripted adapter.
std::vector<TwoHostsCase> AllTwoHostsCases() {
  std::vector<TwoHostsCase> cases(std::begin(kFixedModeCases), std::end(kFixedModeCases));
  cases.push_back({"AutoOnCapableAdapter", DX9VideoControl::kAutoMode, true, Presenter::kDXVA,
                   Presenter::kDXVA, 1, 2, 1, 0, DX9VideoControl::kDXVAHDMode});
  cases.push_back({"AutoWithoutDXVAHD", DX9VideoControl::kAutoMode, false, Presenter::kDX9Ex,
                   Presenter::kDX9Ex, 1, 2, 1, 0, DX9VideoControl::kDX9Mode});
  return cases;
}

class TwoHosts : public HostTest, public ::testing::WithParamInterface<TwoHostsCase> {};

TEST_P(TwoHosts, PresenterKindIdsAndProbes) {
  const TwoHostsCase& c = GetParam();
  if (!c.capableAdapter) {
    auto profile = platform::dxva2::AdapterProfile::Capable();
    profile.results.dxvahdCreateDevice = E_FAIL;
    platform::dxva2::SetAdapterProfile(profile);
  }
  DX9VideoControl::SetMode(c.modeBefore);
  // The public read gives what SetMode stored and, after the first load, what the probe settled.
  EXPECT_EQ(DX9VideoControl::Mode(), c.modeBefore);

  auto first = AddHost();
  EXPECT_EQ(ProbesReachingDirect3D(), c.probesOnFirst);
  auto second = AddHost();
  EXPECT_EQ(ProbesReachingDirect3D(), c.probesOnSecond);
  ExpectTwoHostsOutcome(c, *first, *second);
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoHosts, ::testing::ValuesIn(AllTwoHostsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, UndecidedProbeLeavesHostEmptyAndEveryLoadProbesAgain) {
  auto profile = platform::dxva2::AdapterProfile::Capable();
  profile.results.createDeviceEx = E_FAIL;
  platform::dxva2::SetAdapterProfile(profile);

  auto host = AddHost();
  EXPECT_EQ(ProbesReachingDirect3D(), 1u);
  EXPECT_EQ(host->Handle(), -1);
  EXPECT_EQ(Mode(), DX9VideoControl::kAutoMode);

  for (int reload = 0; reload < 2; ++reload) {
    Reload(*canvas, host);
    EXPECT_EQ(ProbesReachingDirect3D(), 1u) << "reload " << reload;
    EXPECT_EQ(host->Handle(), -1);
  }

  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  Reload(*canvas, host);
  EXPECT_EQ(ProbesReachingDirect3D(), 0u);
  EXPECT_EQ(KindOf(*host), Presenter::kDX9Ex);
  EXPECT_EQ(host->Handle(), 1);
}

// The host reads the mode before the probe and again after it: a SetMode that lands between the
// two reads, here inside a probe that decides nothing, decides the presenter kind.
struct SetModeInsideProbeCase {
  const char* name;
  std::int32_t setInside;
  Presenter expected;
};

class SetModeInsideTheProbe : public HostTest,
                              public ::testing::WithParamInterface<SetModeInsideProbeCase> {};

TEST_P(SetModeInsideTheProbe, DecidesThePresenterKind) {
  const SetModeInsideProbeCase& c = GetParam();
  auto profile = platform::dxva2::AdapterProfile::Capable();
  profile.results.createDeviceEx = E_FAIL;
  platform::dxva2::SetAdapterProfile(profile);
  bool stopped = false;
  // The probe reads the window's handle after the host's first read of the mode.
  platform::wpf::testing::OnNextHandleRead([&] {
    stopped = true;
    DX9VideoControl::SetMode(c.setInside);
  });

  auto host = AddHost();
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(ProbesReachingDirect3D(), 1u);
  EXPECT_EQ(KindOf(*host), c.expected);
  EXPECT_EQ(host->Children().Count(), c.expected == Presenter::kNone ? 0u : 1u);
  EXPECT_EQ(Mode(), c.setInside);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SetModeInsideTheProbe,
    ::testing::Values(SetModeInsideProbeCase{"DX9", DX9VideoControl::kDX9Mode, Presenter::kDX9Ex},
                      SetModeInsideProbeCase{"DXVAHD", DX9VideoControl::kDXVAHDMode,
                                             Presenter::kDXVA},
                      SetModeInsideProbeCase{"Unknown", 7, Presenter::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host_test::scripted
