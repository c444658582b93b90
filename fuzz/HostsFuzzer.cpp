// Several hosts of both presenter kinds, each fed by its own renderer: hosts are made in the
// window or under a presented root in no Window, with the mode fixed, left to the probe (on an
// adapter the input scripts) or set to a value that names no path, then unloaded, reloaded and
// dropped. After every step each host is checked (its mode's outcome, its presenter and kind,
// Handle(), the registration) and every presenter is compared with its own model.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/DX9ExDriver.h"
#include "fuzz/DXVADriver.h"
#include "fuzz/support/Check.h"
#include "fuzz/support/FuzzInput.h"
#include "fuzz/support/Scene.h"
#include "orvex/DX9VideoControl.h"
#include "platform/dxva2/standin/AdapterProfile.h"

namespace {

using fuzz::PresenterDriver;
using fuzz::Scene;
using ORVEX::UI::WPF::DX9VideoControl;
using platform::dxva2::AdapterProfile;

enum class Kind { kNone, kDX9Ex, kDXVA };

// Loaded and Unloaded are posted: `presenterLoaded` is the presenter's state as the stand-in
// last raised it; a pump raises Unloaded on a presenter whose host is out of the tree then.
struct Host {
  platform::runtime::Ref<DX9VideoControl> control;
  std::unique_ptr<PresenterDriver> driver;  // null while the host has no presenter
  bool hostLoaded = false;
  bool presenterLoaded = false;
  Kind kind = Kind::kNone;
  std::intptr_t handle = -1;
  Scene::Place place = Scene::Place::kWindow;
};

constexpr D3DFORMAT kNV12 = static_cast<D3DFORMAT>(0x3231564Eu);
constexpr HRESULT kFailure = static_cast<HRESULT>(0x88760868u);

// Adapters the probe may meet: each answer that decides something, and answers in a different
// order than the probe's question lists them.
AdapterProfile PickAdapter(fuzz::FuzzInput& input) {
  AdapterProfile p = AdapterProfile::Capable();
  const GUID a{1, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}};
  const GUID b{2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}};
  const GUID c{3, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}};
  switch (input.Below(12)) {
    case 0:
      break;
    case 1:
      p.results.direct3DCreate9Ex = kFailure;
      break;
    case 2:
      p.results.createDeviceEx = kFailure;
      break;
    case 3:
      p.results.dxvahdCreateDevice = kFailure;
      break;
    case 4:
      p.caps.MaxInputStreams = 0;
      break;
    case 5:
      p.outputFormats = {kNV12, static_cast<D3DFORMAT>(23)};
      break;
    case 6:
      p.outputFormats = {static_cast<D3DFORMAT>(23), D3DFMT_X8R8G8B8};
      p.inputFormats = {D3DFMT_X8R8G8B8, static_cast<D3DFORMAT>(0x32595559), kNV12};
      break;
    case 7:
      p.processors = {a, b, c};
      p.creatableProcessors = {b};
      break;
    case 8:
      p.processors = {a, b, c};
      p.creatableProcessors = {};
      break;
    case 9:
      p.processors = {};
      break;
    case 10:
      p.results.getVideoProcessorCaps = kFailure;
      break;
    default:
      p.results.getVideoProcessorInputFormats = 1;  // positive: a success
      p.processors = {a, b, c};
      p.creatableProcessors = {c};
      break;
  }
  p.MatchCountsToLists();
  return p;
}

bool Lists(const std::vector<D3DFORMAT>& list, D3DFORMAT wanted) {
  for (D3DFORMAT f : list)
    if (f == wanted)
      return true;
  return false;
}

// The probe's one question, answered from the adapter: undecided without a window, a Direct3D
// object or a device; the DXVA-HD path when the device serves the content; else Direct3D 9Ex.
std::int32_t ProbeDecision(const AdapterProfile& p, bool inWindow) {
  const auto& r = p.results;
  if (!inWindow || FAILED(r.direct3DCreate9Ex) || FAILED(r.createDeviceEx))
    return DX9VideoControl::kAutoMode;
  bool creatable = false;
  for (const GUID& g : p.processors)
    for (const GUID& h : p.creatableProcessors)
      creatable |= std::memcmp(&g, &h, sizeof g) == 0;
  const bool serves = SUCCEEDED(r.dxvahdCreateDevice) && SUCCEEDED(r.getVideoProcessorDeviceCaps) &&
                      p.caps.MaxInputStreams != 0 && SUCCEEDED(r.getVideoProcessorOutputFormats) &&
                      Lists(p.outputFormats, D3DFMT_X8R8G8B8) &&
                      SUCCEEDED(r.getVideoProcessorInputFormats) && Lists(p.inputFormats, kNV12) &&
                      SUCCEEDED(r.getVideoProcessorCaps) && creatable;
  return serves ? DX9VideoControl::kDXVAHDMode : DX9VideoControl::kDX9Mode;
}

class HostsRun {
 public:
  explicit HostsRun(fuzz::FuzzInput& input) : input_(input), scene_(input) {
    platform::dxva2::SetAdapterProfile(adapter_ = PickAdapter(input_));
    SetMode(static_cast<std::int32_t>(input_.Below(3)));
  }
  ~HostsRun() { platform::dxva2::ResetAdapterProfile(); }

  void Run() {
    constexpr int kMaxSteps = 200;
    for (int step = 0; !input_.Done() && step < kMaxSteps; ++step) {
      fuzz::CurrentStep().step = step;
      const std::uint32_t op = input_.Below(PresenterDriver::kOperations + 9);
      if (op < PresenterDriver::kOperations) {
        std::vector<Host*> withPresenter;
        for (Host& h : hosts_)
          if (h.driver)
            withPresenter.push_back(&h);
        if (withPresenter.empty())
          continue;
        static constexpr const char* kNames[] = {
            "announce",           "announce null",    "deliver", "frame notice",
            "script renderFrame", "script setWindow", "dispose", "hold"};
        scene_.Name(kNames[op]);
        withPresenter[input_.Below(withPresenter.size())]->driver->Do(
            static_cast<PresenterDriver::Operation>(op));
      } else {
        SceneStep(op - PresenterDriver::kOperations);
      }
      Compare();
    }
    fuzz::CurrentStep().operation = "tear-down";
    while (!hosts_.empty())
      Drop(hosts_.size() - 1);
    Compare();
    scene_.Finish();
  }

 private:
  static constexpr std::size_t kMaxHosts = 4;

  void SceneStep(std::uint32_t op) {
    switch (op) {
      case 0:
      case 1: {
        // The second kind raises Rendering twice for one frame, as the platform may.
        const bool repeated = op == 1;
        scene_.Name(repeated ? "repeated frame" : "frame");
        scene_.UpdateLayout();
        for (int raise = repeated ? 2 : 1; raise > 0; --raise)
          for (Host& h : hosts_)
            if (h.driver)
              h.driver->BeforeFrame();
        if (repeated)
          platform::wpf::testing::RepeatNextFrame();
        platform::wpf::FrameClock::Tick();
        break;
      }
      case 2:
        scene_.Name("pump");
        if (Pump())
          Pump();  // the new presenter's own Loaded
        break;
      case 3:
        scene_.Name("new host");
        if (hosts_.size() < kMaxHosts)
          AddHost();
        break;
      case 4:
        scene_.Name("unload or reload host");
        if (!hosts_.empty())
          UnloadOrReload(hosts_[input_.Below(hosts_.size())]);
        break;
      case 5:
        scene_.Name("drop host");
        if (!hosts_.empty())
          Drop(input_.Below(hosts_.size()));
        break;
      case 6:
        scene_.Name("collect");
        Scene::Collect();
        for (Host& h : hosts_)
          if (h.driver)
            h.driver->Collected();
        break;
      case 7:
        scene_.Name("set mode");
        SetMode(static_cast<std::int32_t>(input_.Below(4)) == 3
                    ? 7
                    : static_cast<std::int32_t>(input_.Below(3)));
        break;
      case 8:
        scene_.Name("adapter");
        platform::dxva2::SetAdapterProfile(adapter_ = PickAdapter(input_));
        break;
    }
  }

  void SetMode(std::int32_t mode) {
    DX9VideoControl::SetMode(mode);
    mode_ = mode;
  }
  // One dispatcher turn: each model's queued work, and Unloaded for each presenter whose host
  // is out of the tree (raised once: the presenter then leaves the event).
  // A host gets Loaded at a turn that finds it in the tree after it was out (or new); one taken
  // out and put back between two turns was never unloaded and gets none.
  // Returns whether a host took a presenter.
  bool Pump() {
    std::vector<Host*> loading;
    for (Host& h : hosts_) {
      const bool inTree = h.control->Parent() != nullptr;
      if (inTree && !h.hostLoaded)
        loading.push_back(&h);
      h.hostLoaded = inTree;
      if (!h.driver)
        continue;
      h.driver->BeforePump();
      if (h.presenterLoaded && !inTree)
        h.driver->Unloaded();
      h.presenterLoaded = inTree;
    }
    Scene::Pump();
    bool created = false;
    for (Host* h : loading)
      created |= Loaded(*h);
    return created;
  }

  // A host joined a presented tree: without a presenter it settles the mode (probing while it is
  // automatic) and takes the presenter of the mode; with one it does nothing.
  bool Loaded(Host& host) {
    if (host.kind != Kind::kNone)
      return false;
    if (mode_ == DX9VideoControl::kAutoMode)
      mode_ = ProbeDecision(adapter_, host.place == Scene::Place::kWindow);
    if (mode_ != DX9VideoControl::kDX9Mode && mode_ != DX9VideoControl::kDXVAHDMode)
      return false;
    host.kind = mode_ == DX9VideoControl::kDX9Mode ? Kind::kDX9Ex : Kind::kDXVA;
    FUZZ_EXPECT_EQ("host has its presenter", std::size_t{1}, host.control->Children().Count());
    platform::wpf::FrameworkElement* child = host.control->Children()[0];
    std::uint32_t id = 0;
    if (host.kind == Kind::kDX9Ex) {
      auto* presenter = dynamic_cast<fuzz::DX9ExDriver::Presenter*>(child);
      FUZZ_EXPECT_EQ("presenter kind", true, presenter != nullptr);
      id = static_cast<std::uint32_t>(presenter->Handle());
      host.driver =
          std::make_unique<fuzz::DX9ExDriver>(scene_, platform::runtime::RefFromThis(presenter));
    } else {
      auto* presenter = dynamic_cast<fuzz::DXVADriver::Presenter*>(child);
      FUZZ_EXPECT_EQ("presenter kind", true, presenter != nullptr);
      id = static_cast<std::uint32_t>(presenter->Handle());
      host.driver =
          std::make_unique<fuzz::DXVADriver>(scene_, platform::runtime::RefFromThis(presenter));
    }
    // Ids of one kind count up from one presenter to the next, and never give out 0.
    std::optional<std::uint32_t>& last = lastId_[host.kind == Kind::kDX9Ex ? 0 : 1];
    if (last) {
      std::uint32_t next = *last + 1;
      if (next == 0)
        next = 1;
      FUZZ_EXPECT_EQ("next presenter id", next, id);
    }
    FUZZ_EXPECT_EQ("presenter id not 0", true, id != 0);
    last = id;
    host.handle = static_cast<std::intptr_t>(id);
    return true;
  }

  void AddHost() {
    static constexpr Scene::Place kPlaces[] = {Scene::Place::kWindow, Scene::Place::kWindow,
                                               Scene::Place::kSource};
    Host host;
    host.place = kPlaces[input_.Below(3)];
    host.control = platform::runtime::New<DX9VideoControl>();
    // Widths with a fraction, and a host with no size at all.
    host.control->SetWidth(hosts_.size() == 3 ? 0.0 : 160 + 40.5 * hosts_.size());
    host.control->SetHeight(hosts_.size() == 3 ? 0.0 : 90.0);
    platform::wpf::Canvas::SetLeft(host.control.get(), 170.0 * hosts_.size());
    FUZZ_EXPECT_EQ("handle before the first load", std::intptr_t{-1}, host.control->Handle());
    scene_.CanvasOf(host.place).Children().Add(host.control);
    hosts_.push_back(std::move(host));
    Show();
  }

  // Lays the tree out and runs the dispatcher: the host's Loaded follows, and with a new
  // presenter its own Loaded at the next turn. A host taken out before that ran would leave its
  // presenter never loaded, so never unloaded, on the frame clock for good: the run loads it.
  void Show() {
    scene_.UpdateLayout();
    if (Pump())
      Pump();
  }

  // A host that leaves the window unloads its presenter for good; loaded again it keeps it.
  void UnloadOrReload(Host& host) {
    if (host.control->Parent() != nullptr) {
      scene_.CanvasOf(host.place).Children().Remove(host.control.get());
    } else {
      scene_.CanvasOf(host.place).Children().Add(host.control);
      Show();
    }
  }

  // The application lets go of a host: once collected, its presenter is finalised and its
  // clean-up runs on the finaliser thread.
  void Drop(std::size_t i) {
    Host& host = hosts_[i];
    // The render thread may wait for an image held elsewhere; nothing is held while it drains.
    for (Host& h : hosts_)
      if (h.driver)
        h.driver->ReleaseHeld();
    if (host.control->Parent() != nullptr)
      scene_.CanvasOf(host.place).Children().Remove(host.control.get());
    // Work queued for the presenter, its posted Unloaded among it, keeps it alive until it has
    // run.
    if (Pump())
      Pump();
    if (host.driver)
      host.driver->Drop();
    host.control = nullptr;
    platform::wpf::CompositionThread::WaitForComposition();
    for (int round = 0; round < 3; ++round)
      Scene::Collect();
    for (Host& h : hosts_)
      if (h.driver)
        h.driver->Collected();
    if (host.driver) {
      host.driver->CleanedUp();
      host.driver->EndOfInput();
      host.driver->Compare();
      host.driver->GiveBackRendererReferences();
      retired_.push_back(std::move(host.driver));
    }
    hosts_.erase(hosts_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void Compare() {
    FUZZ_EXPECT_EQ("video mode", mode_, DX9VideoControl::Mode());
    std::int64_t reported = 0;
    for (Host& h : hosts_) {
      // The host's own facts, after every step: its one presenter of its kind, and Handle().
      FUZZ_EXPECT_EQ("host's children", std::size_t{h.kind == Kind::kNone ? 0u : 1u},
                     h.control->Children().Count());
      if (h.kind != Kind::kNone) {
        platform::wpf::FrameworkElement* child = h.control->Children()[0];
        FUZZ_EXPECT_EQ("presenter kind", true,
                       h.kind == Kind::kDX9Ex
                           ? dynamic_cast<fuzz::DX9ExDriver::Presenter*>(child) != nullptr
                           : dynamic_cast<fuzz::DXVADriver::Presenter*>(child) != nullptr);
      }
      FUZZ_EXPECT_EQ("host handle", h.handle, h.control->Handle());
      if (!h.driver)
        continue;
      h.driver->Compare();
      reported += h.driver->ReportedBytes();
    }
    scene_.ComparePressure(reported);
    scene_.CompareReferences([&](std::intptr_t s) {
      fuzz::ReferenceRange references;
      for (Host& h : hosts_)
        if (h.driver)
          references += h.driver->ReferencesOn(s);
      return references;
    });
  }

  fuzz::FuzzInput& input_;
  Scene scene_;
  std::vector<Host> hosts_;
  AdapterProfile adapter_ = platform::dxva2::CurrentAdapterProfile();
  std::int32_t mode_ = DX9VideoControl::kAutoMode;
  // The newest id of each presenter kind, once one was seen in this process.
  static inline std::optional<std::uint32_t> lastId_[2];
  // Drivers of dropped hosts: their renderers must outlive every call a clean-up makes.
  std::vector<std::unique_ptr<PresenterDriver>> retired_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  HostsRun run(input);
  run.Run();
  return 0;
}
