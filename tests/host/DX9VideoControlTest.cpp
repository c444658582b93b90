#include <ostream>
#include <thread>

#include "tests/host/HostFixture.h"

namespace host_test {
namespace {

enum class Presenter { kNone, kDX9Ex, kDXVA };

Presenter KindOf(const DX9VideoControl& host) {
  if (DX9VideoControlTestAccess::DX9ExPresenter(host))
    return Presenter::kDX9Ex;
  if (DX9VideoControlTestAccess::DXVAPresenter(host))
    return Presenter::kDXVA;
  return Presenter::kNone;
}

TEST_F(HostTest, NeverLoadedHostHasNoHandleAndNoChild) {
  auto host = New<DX9VideoControl>();
  EXPECT_EQ(host->Handle(), -1);
  EXPECT_EQ(host->Children().Count(), 0u);
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 0u);
  EXPECT_EQ(ProbesReachingDirect3D(), 0u);
}

// The first load of two hosts in turn, from the mode each finds.
struct TwoHostsCase {
  const char* name;
  std::int32_t modeBefore;
  bool capableAdapter;
  Presenter first, second;
  std::intptr_t firstHandle, secondHandle;
  std::size_t probesOnFirst, probesOnSecond;
  std::int32_t modeAfter;
};
// Test names show the case, not its bytes (which hold an address).
void PrintTo(const TwoHostsCase& c, std::ostream* os) {
  *os << c.name;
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

  EXPECT_EQ(KindOf(*first), c.first);
  EXPECT_EQ(KindOf(*second), c.second);
  EXPECT_EQ(first->Handle(), c.firstHandle);
  EXPECT_EQ(second->Handle(), c.secondHandle);
  EXPECT_EQ(Mode(), c.modeAfter);
  EXPECT_EQ(DX9VideoControl::Mode(), c.modeAfter);
  // A presenter is the host's only child, and it is registered under the host's handle.
  for (auto* host : {first.get(), second.get()}) {
    const bool has = KindOf(*host) != Presenter::kNone;
    EXPECT_EQ(host->Children().Count(), has ? 1u : 0u);
    if (has) {
      EXPECT_NE(renderer::Registrations::Find(static_cast<std::uint32_t>(host->Handle())), nullptr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TwoHosts,
    ::testing::Values(
        TwoHostsCase{"FixedDX9", DX9VideoControl::kDX9Mode, true, Presenter::kDX9Ex,
                     Presenter::kDX9Ex, 1, 2, 0, 0, DX9VideoControl::kDX9Mode},
        TwoHostsCase{"FixedDXVAHD", DX9VideoControl::kDXVAHDMode, true, Presenter::kDXVA,
                     Presenter::kDXVA, 1, 2, 0, 0, DX9VideoControl::kDXVAHDMode},
        TwoHostsCase{"AutoOnCapableAdapter", DX9VideoControl::kAutoMode, true, Presenter::kDXVA,
                     Presenter::kDXVA, 1, 2, 1, 0, DX9VideoControl::kDXVAHDMode},
        TwoHostsCase{"AutoWithoutDXVAHD", DX9VideoControl::kAutoMode, false, Presenter::kDX9Ex,
                     Presenter::kDX9Ex, 1, 2, 1, 0, DX9VideoControl::kDX9Mode},
        TwoHostsCase{"UnknownMode", 7, true, Presenter::kNone, Presenter::kNone, -1, -1, 0, 0, 7},
        TwoHostsCase{"NegativeMode", -1, true, Presenter::kNone, Presenter::kNone, -1, -1, 0, 0,
                     -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, ModeChangeBetweenFirstLoadsGivesOnePresenterOfEachKindBothWithIdOne) {
  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  auto first = AddHost();
  DX9VideoControl::SetMode(DX9VideoControl::kDXVAHDMode);
  auto second = AddHost();
  EXPECT_EQ(KindOf(*first), Presenter::kDX9Ex);
  EXPECT_EQ(KindOf(*second), Presenter::kDXVA);
  EXPECT_EQ(first->Handle(), 1);
  EXPECT_EQ(second->Handle(), 1);
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 2u);
}

TEST_F(HostTest, SetModeFromAnotherThreadDecidesTheNextLoad) {
  std::thread([] { DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode); }).join();
  auto host = AddHost();
  EXPECT_EQ(KindOf(*host), Presenter::kDX9Ex);
  EXPECT_EQ(ProbesReachingDirect3D(), 0u);
}

TEST_F(HostTest, UndecidedProbeLeavesHostEmptyAndEveryLoadProbesAgain) {
  auto profile = platform::dxva2::AdapterProfile::Capable();
  profile.results.createDeviceEx = E_FAIL;
  platform::dxva2::SetAdapterProfile(profile);

  auto host = AddHost();
  EXPECT_EQ(ProbesReachingDirect3D(), 1u);
  EXPECT_EQ(host->Handle(), -1);
  EXPECT_EQ(Mode(), DX9VideoControl::kAutoMode);

  for (int reload = 0; reload < 2; ++reload) {
    canvas->Children().Remove(host.get());
    canvas->Children().Add(host);
    window->UpdateLayout();
    EXPECT_EQ(ProbesReachingDirect3D(), 1u) << "reload " << reload;
    EXPECT_EQ(host->Handle(), -1);
  }

  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  canvas->Children().Remove(host.get());
  canvas->Children().Add(host);
  window->UpdateLayout();
  EXPECT_EQ(ProbesReachingDirect3D(), 0u);
  EXPECT_EQ(KindOf(*host), Presenter::kDX9Ex);
  EXPECT_EQ(host->Handle(), 1);
}

TEST_F(HostTest, HostInNoWindowStaysEmptyUntilTheModeIsFixed) {
  auto source = New<platform::wpf::HwndSource>(400, 300, 1.0);
  auto root = New<platform::wpf::Canvas>();
  auto host = New<DX9VideoControl>();
  root->Children().Add(host);
  source->SetRootVisual(root);
  source->UpdateLayout();
  EXPECT_EQ(host->Handle(), -1);
  EXPECT_EQ(Mode(), DX9VideoControl::kAutoMode);

  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  root->Children().Remove(host.get());
  root->Children().Add(host);
  source->UpdateLayout();
  EXPECT_EQ(KindOf(*host), Presenter::kDX9Ex);
  EXPECT_EQ(host->Handle(), 1);
  root->Children().Clear();
}

TEST_F(HostTest, SizeChangedSizesOnlyTheDirect3D9ExPresenter) {
  // Before the first load there is nothing to size.
  DX9VideoControl::SetMode(7);
  auto early = AddHost(200, 100);
  early->SetWidth(210);
  window->UpdateLayout();
  EXPECT_EQ(early->Children().Count(), 0u);

  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  auto dx9 = AddHost(320, 180);
  DX9VideoControl::SetMode(DX9VideoControl::kDXVAHDMode);
  auto dxva = AddHost(320, 180);
  for (auto* host : {dx9.get(), dxva.get()}) {
    host->SetWidth(400);
    host->SetHeight(250);
  }
  window->UpdateLayout();

  auto* dx9Presenter = DX9VideoControlTestAccess::DX9ExPresenter(*dx9);
  EXPECT_EQ(dx9Presenter->Width(), 400);
  EXPECT_EQ(dx9Presenter->Height(), 250);
  auto* dxvaPresenter = DX9VideoControlTestAccess::DXVAPresenter(*dxva);
  EXPECT_TRUE(std::isnan(dxvaPresenter->Width()));
  EXPECT_TRUE(std::isnan(dxvaPresenter->Height()));
}

TEST_F(HostTest, ReloadKeepsThePresenterAndItsIdAndDrawsNoMoreFrames) {
  DX9VideoControl::SetMode(DX9VideoControl::kDXVAHDMode);
  auto host = AddHost();
  const auto* presenter = DX9VideoControlTestAccess::DXVAPresenter(*host);
  const std::size_t subscribedBefore = platform::wpf::CompositionTarget::Rendering.Count();

  canvas->Children().Remove(host.get());  // Unloaded: the presenter leaves the frame clock
  EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), subscribedBefore - 1);
  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  canvas->Children().Add(host);
  window->UpdateLayout();

  EXPECT_EQ(DX9VideoControlTestAccess::DXVAPresenter(*host), presenter);
  EXPECT_EQ(DX9VideoControlTestAccess::DX9ExPresenter(*host), nullptr);
  EXPECT_EQ(host->Children().Count(), 1u);
  EXPECT_EQ(host->Handle(), 1);
  EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), subscribedBefore - 1);
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 1u);
}

TEST_F(HostTest, DisposeChangesNothing) {
  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  auto host = AddHost();
  const auto* presenter = DX9VideoControlTestAccess::DX9ExPresenter(*host);
  host->Dispose();
  platform::runtime::GC::Collect();
  platform::runtime::GC::WaitForPendingFinalizers();
  EXPECT_EQ(host->Children().Count(), 1u);
  EXPECT_EQ(host->Children()[0], presenter);
  EXPECT_EQ(host->Handle(), 1);
  EXPECT_NE(renderer::Registrations::Find(1), nullptr);
}

}  // namespace
}  // namespace host_test
