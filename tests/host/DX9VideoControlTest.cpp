/*
 * Checks which presenter a host makes when it is loaded, which id that presenter takes and what
 * survives unloading, reloading, a failed load and Dispose. The mode is shared by all hosts and is
 * consulted at load, not at construction, so the tests set it before a host enters the tree and
 * the dispatcher turn raises Loaded. Results are read back through the host's handle and children,
 * the registrations and the number of frame clock subscribers. The exact ids expected rely on the
 * fixture's SetUp, which puts the mode back to auto, both id counters to 1 and empties the
 * registrations.
 */
#include <cmath>
#include <string>
#include <thread>
#include <tuple>

#include "tests/host/HostCases.h"

namespace host_test {
namespace {

// The host is constructed but never put in a tree, so no Loaded runs: -1 is the handle of a host
// without a presenter, and the mode stays as SetUp left it.
TEST_F(HostTest, NeverLoadedHostHasNoHandleAndNoChild) {
  auto host = New<DX9VideoControl>();
  EXPECT_EQ(host->Handle(), -1);
  EXPECT_EQ(host->Children().Count(), 0u);
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 0u);
  EXPECT_EQ(Mode(), DX9VideoControl::kAutoMode) << "nothing probed";
}

class TwoHosts : public HostTest, public ::testing::WithParamInterface<TwoHostsCase> {};

TEST_P(TwoHosts, PresenterKindAndIds) {
  const TwoHostsCase& c = GetParam();
  DX9VideoControl::SetMode(c.modeBefore);
  // The public read gives what SetMode stored and, after the first load, what the probe settled.
  EXPECT_EQ(DX9VideoControl::Mode(), c.modeBefore);
  // The hosts load one after the other, so ids follow creation order: with kDX9Mode the first gets
  // 1 and the second 2. With mode 7 neither gets a presenter and both handles stay -1.
  auto first = AddHost();
  auto second = AddHost();
  ExpectTwoHostsOutcome(c, *first, *second);
}

INSTANTIATE_TEST_SUITE_P(FixedModes, TwoHosts, ::testing::ValuesIn(kFixedModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two presenter kinds count their ids separately, each from 1, so equal handles here do not
// mean a shared registration; the count of 2 shows that both were recorded. The first host also
// keeps its kind although the mode changed after its load.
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
  // Joining before the host is added guarantees that the write is finished when the load reads the
  // mode. It also shows that the mode is not kept per thread.
  std::thread([] { DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode); }).join();
  auto host = AddHost();
  EXPECT_EQ(KindOf(*host), Presenter::kDX9Ex);
  EXPECT_EQ(Mode(), DX9VideoControl::kDX9Mode);
}

TEST_F(HostTest, HostInNoWindowStaysEmptyUntilTheModeIsFixed) {
  // The tree hangs from a bare HwndSource instead of the fixture's window, so the host does get
  // loaded but belongs to no Window. In auto mode that load settles nothing, and the host stays
  // without a presenter.
  auto source = New<platform::wpf::HwndSource>(400, 300, 1.0);
  auto root = New<platform::wpf::Canvas>();
  auto host = New<DX9VideoControl>();
  root->Children().Add(host);
  source->SetRootVisual(root);
  Pump();
  EXPECT_EQ(host->Handle(), -1);
  EXPECT_EQ(Mode(), DX9VideoControl::kAutoMode);

  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  // Setting the mode does not touch a host that is already loaded; only another Loaded makes it
  // try again, hence the trip out of the panel and back.
  Reload(*root, host);
  EXPECT_EQ(KindOf(*host), Presenter::kDX9Ex);
  EXPECT_EQ(host->Handle(), 1);
  root->Children().Clear();
}

TEST_F(HostTest, SizeChangedSizesOnlyTheDirect3D9ExPresenter) {
  // Before the first load there is nothing to size.
  DX9VideoControl::SetMode(7);
  // Mode 7 names no presenter, so this host is loaded yet childless, and its change of width from
  // 200 to 210 must pass without a presenter to forward it to.
  auto early = AddHost(200, 100);
  early->SetWidth(210);
  window->UpdateLayout();
  EXPECT_EQ(early->Children().Count(), 0u);

  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  auto dx9 = AddHost(320, 180);
  DX9VideoControl::SetMode(DX9VideoControl::kDXVAHDMode);
  auto dxva = AddHost(320, 180);
  // Both new values differ from the initial 320 by 180, so each host really changes size in the
  // layout pass below.
  for (auto* host : {dx9.get(), dxva.get()}) {
    host->SetWidth(400);
    host->SetHeight(250);
  }
  window->UpdateLayout();

  auto* dx9Presenter = DX9VideoControlTestAccess::DX9ExPresenter(*dx9);
  EXPECT_EQ(dx9Presenter->Width(), 400);
  EXPECT_EQ(dx9Presenter->Height(), 250);
  auto* dxvaPresenter = DX9VideoControlTestAccess::DXVAPresenter(*dxva);
  // An unset Width or Height is NaN, which compares unequal even to itself, so isnan is the only
  // way to assert that the host left the size alone.
  EXPECT_TRUE(std::isnan(dxvaPresenter->Width()));
  EXPECT_TRUE(std::isnan(dxvaPresenter->Height()));
}

// A host unloaded and loaded again, whatever the mode has become meanwhile, keeps its one
// presenter and its id, makes no second registration and draws no further frames. The mode set
// between the loads is one that would make a presenter of either kind for a host without one
// (auto: by the probe), or none.
enum class Between { kUnchanged, kOtherKind, kAuto, kUnknown };
using ReloadCase = std::tuple<std::int32_t /*kind's mode*/, Between, int /*reloads*/>;

// Inside this fixture the name Reload means the class and hides the helper of the same name in
// HostTest, so the test spells out the removal and the return itself. That also lets it change the
// mode between the two.
class Reload : public HostTest, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(Reload, KeepsThePresenterAndItsIdAndDrawsNoMoreFrames) {
  const auto [kindMode, between, reloads] = GetParam();
  DX9VideoControl::SetMode(kindMode);
  auto host = AddHost();
  const Presenter kind =
      kindMode == DX9VideoControl::kDX9Mode ? Presenter::kDX9Ex : Presenter::kDXVA;
  ASSERT_EQ(KindOf(*host), kind);
  // Kept as an untyped address so that one comparison serves both kinds; an equal address after a
  // reload means the same object, not merely another of the same kind.
  const void* presenter =
      kind == Presenter::kDX9Ex
          ? static_cast<const void*>(DX9VideoControlTestAccess::DX9ExPresenter(*host))
          : static_cast<const void*>(DX9VideoControlTestAccess::DXVAPresenter(*host));
  // The baseline for the whole loop. The first unload lowers the count by one and no reload raises
  // it again, so the second round also expects one less, not two.
  const std::size_t subscribedWhileLoaded = platform::wpf::CompositionTarget::Rendering.Count();

  for (int reload = 0; reload < reloads; ++reload) {
    canvas->Children().Remove(host.get());  // Unloaded: the presenter leaves the frame clock
    // Unloaded needs a dispatcher turn of its own: if the host were put back before the queue ran,
    // neither Unloaded nor Loaded would be raised and nothing would be tested.
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
    EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), subscribedWhileLoaded - 1);
    switch (between) {
      case Between::kUnchanged:
        break;
      case Between::kOtherKind:
        DX9VideoControl::SetMode(kindMode == DX9VideoControl::kDX9Mode
                                     ? DX9VideoControl::kDXVAHDMode
                                     : DX9VideoControl::kDX9Mode);
        break;
      case Between::kAuto:
        DX9VideoControl::SetMode(DX9VideoControl::kAutoMode);
        break;
      case Between::kUnknown:
        DX9VideoControl::SetMode(7);
        break;
    }
    canvas->Children().Add(host);
    window->UpdateLayout();
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();

    EXPECT_EQ(KindOf(*host), kind) << "reload " << reload;
    const void* now =
        kind == Presenter::kDX9Ex
            ? static_cast<const void*>(DX9VideoControlTestAccess::DX9ExPresenter(*host))
            : static_cast<const void*>(DX9VideoControlTestAccess::DXVAPresenter(*host));
    EXPECT_EQ(now, presenter) << "reload " << reload;
    EXPECT_EQ(host->Children().Count(), 1u);
    EXPECT_EQ(host->Handle(), 1);
    EXPECT_EQ(renderer::Registrations::ActiveCount(), 1u);
    EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), subscribedWhileLoaded - 1);
  }
}

// The enum value indexes kBetween, so the strings must stay in the order of Between's enumerators.
// For example, kDX9Mode, kAuto and 2 give "DX9ExAutoSetReloads2". Names must be unique within the
// suite and free of punctuation.
std::string ReloadCaseName(const ::testing::TestParamInfo<ReloadCase>& info) {
  static const char* const kBetween[] = {"ModeUnchanged", "OtherKindSet", "AutoSet", "UnknownSet"};
  return std::string(std::get<0>(info.param) == DX9VideoControl::kDX9Mode ? "DX9Ex" : "DXVA") +
         kBetween[static_cast<int>(std::get<1>(info.param))] + "Reloads" +
         std::to_string(std::get<2>(info.param));
}

// Two kinds, four mode changes and two reload counts combine into 16 tests.
INSTANTIATE_TEST_SUITE_P(
    KindsAndModes, Reload,
    ::testing::Combine(::testing::Values(DX9VideoControl::kDX9Mode, DX9VideoControl::kDXVAHDMode),
                       ::testing::Values(Between::kUnchanged, Between::kOtherKind, Between::kAuto,
                                         Between::kUnknown),
                       ::testing::Values(1, 2)),
    ReloadCaseName);

// The presenter's constructor registers as its last step; when that throws, the exception leaves
// the load (the host catches nothing) and the host stays empty: it stores a presenter only once
// the constructor has returned. The half-made presenter leaves nothing behind that a frame would
// reach, and the next load makes the presenter.
class ThrowingConstructor : public HostTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(ThrowingConstructor, LeavesTheHostEmptyAndTheNextLoadMakesThePresenter) {
  DX9VideoControl::SetMode(GetParam());
  const std::size_t subscribedBefore = platform::wpf::CompositionTarget::Rendering.Count();
  auto host = New<DX9VideoControl>();
  canvas->Children().Add(host);
  // Armed before layout and dispatch, because the presenter is constructed in the Loaded handler
  // and not when the host is added to the canvas.
  renderer::Registrations::RefuseNextAdd();
  auto& dispatcher = platform::wpf::Dispatcher::CurrentDispatcher();
  // Thrown from the host's Loaded handler, wherever the platform raises it.
  EXPECT_THROW(
      {
        window->UpdateLayout();
        dispatcher.ProcessQueue();
      },
      renderer::RegistrationRefused);

  EXPECT_EQ(host->Handle(), -1);
  EXPECT_EQ(KindOf(*host), Presenter::kNone);
  EXPECT_EQ(host->Children().Count(), 0u);
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 0u);
  EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), subscribedBefore);
  // A subscription left by the failed constructor would be called here; the tick must go by
  // without reaching it.
  platform::wpf::FrameClock::Tick();

  // The host has already had its Loaded, so it must leave and return in separate turns to get a
  // second one. The refusal covered a single registration, so this attempt succeeds.
  canvas->Children().Remove(host.get());
  dispatcher.ProcessQueue();
  canvas->Children().Add(host);
  window->UpdateLayout();
  dispatcher.ProcessQueue();
  EXPECT_EQ(KindOf(*host),
            GetParam() == DX9VideoControl::kDX9Mode ? Presenter::kDX9Ex : Presenter::kDXVA);
  EXPECT_EQ(host->Handle(), 2) << "the refused presenter took id 1";
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 1u);
  platform::wpf::FrameClock::Tick();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThrowingConstructor,
                         ::testing::Values(DX9VideoControl::kDX9Mode, DX9VideoControl::kDXVAHDMode),
                         [](const auto& info) {
                           return std::string(info.param == DX9VideoControl::kDX9Mode ? "DX9Ex"
                                                                                      : "DXVA");
                         });

TEST_F(HostTest, DisposeChangesNothing) {
  DX9VideoControl::SetMode(DX9VideoControl::kDX9Mode);
  auto host = AddHost();
  const auto* presenter = DX9VideoControlTestAccess::DX9ExPresenter(*host);
  host->Dispose();
  // Collecting and waiting for finalizers gives any clean-up that Dispose might have released the
  // chance to run, so the checks below would notice a dropped child or a registration withdrawn
  // late.
  platform::runtime::GC::Collect();
  platform::runtime::GC::WaitForPendingFinalizers();
  EXPECT_EQ(host->Children().Count(), 1u);
  EXPECT_EQ(host->Children()[0], presenter);
  EXPECT_EQ(host->Handle(), 1);
  EXPECT_NE(renderer::Registrations::Find(1), nullptr);
}

}  // namespace
}  // namespace host_test
