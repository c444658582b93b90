// Several hosts of both presenter kinds on two UI threads, each host fed by its own renderer:
// hosts are made in a thread's window or under its presented root in no Window, with the mode
// fixed, left to the probe (on an adapter the input scripts) or set to a value that names no
// path, then unloaded, reloaded and dropped. Each step runs on one thread, dispatched and waited
// for; a load that probes may stop at one of the probe's seams while one step of the other thread
// runs (which may load and probe there too, set the mode or change the adapter). After every step
// each host is checked (its mode's outcome, its presenter and kind, Handle(), the registration)
// and every presenter is compared with its own model.
//
// The process's mode, as outcomes: a host loaded without a presenter while the mode is automatic
// probes; the probe's decision comes from the adapter's answers (none without a window, a
// Direct3D object or a device) and is stored once, after everything it made is released, so a
// thread that looks while another is inside its probe finds the mode as it was; the last store
// wins, and the host then takes the presenter of the mode as it finds it. A host that loaded
// undecided stays empty until a later load of its own. Ids of each kind rise by one across both
// threads; every registration is removed once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fuzz/DX9ExDriver.h"
#include "fuzz/DXVADriver.h"
#include "fuzz/support/Check.h"
#include "fuzz/support/FuzzInput.h"
#include "fuzz/support/Scene.h"
#include "fuzz/support/UiThread.h"
#include "orvex/DX9VideoControl.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/dxva2/standin/AdapterProfile.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Window.h"

namespace {

using fuzz::PresenterDriver;
using fuzz::Scene;
using ORVEX::UI::WPF::DX9VideoControl;
using platform::dxva2::AdapterProfile;

enum class Kind { kNone, kDX9Ex, kDXVA };

constexpr D3DFORMAT kNV12 = static_cast<D3DFORMAT>(0x3231564Eu);
constexpr HRESULT kFailure = static_cast<HRESULT>(0x88760868u);

// Adapters the probe may meet: each answer that decides something, and answers in a different
// order than the probe's question lists them.
AdapterProfile PickAdapter(fuzz::FuzzInput& input) {
  AdapterProfile p = AdapterProfile::Capable();
  const GUID a{1, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}};
  const GUID b{2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}};
  const GUID c{3, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}};
  switch (input.Below(15)) {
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
    case 11:
      p.results.getVideoProcessorInputFormats = 1;  // positive: a success
      p.processors = {a, b, c};
      p.creatableProcessors = {c};
      break;
    case 12:
      p.results.getVideoProcessorOutputFormats = kFailure;
      break;
    case 13:
      p.results.getVideoProcessorDeviceCaps = kFailure;
      break;
    default:
      p.inputFormats = {D3DFMT_X8R8G8B8, static_cast<D3DFORMAT>(0x32595559)};  // no NV12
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

// Where the fuzzer may stop a UI thread inside its probe, to run one step of the other UI thread
// there: as the probe reads the window's handle (before any Direct3D call), and as it releases
// its video processor, its DXVA-HD device, its Direct3D device or its Direct3D object (the last
// release, also where no device could be made).
enum class ProbeSeam : std::uint32_t {
  kNone,
  kHandleRead,
  kProcessorReleased,
  kVideoDeviceReleased,
  kDeviceReleased,
  kDirect3DReleased,
  kCount
};

constexpr const char* ReleasedType(ProbeSeam seam) {
  switch (seam) {
    case ProbeSeam::kProcessorReleased:
      return "IDXVAHD_VideoProcessor";
    case ProbeSeam::kVideoDeviceReleased:
      return "IDXVAHD_Device";
    case ProbeSeam::kDeviceReleased:
      return "IDirect3DDevice9Ex";
    case ProbeSeam::kDirect3DReleased:
      return "IDirect3D9Ex";
    default:
      return nullptr;
  }
}

// The second UI thread, made once for the process: its dispatcher and frame clock live on.
fuzz::UiThread& SecondUiThread() {
  static fuzz::UiThread thread;
  return thread;
}

class HostsRun {
 public:
  explicit HostsRun(fuzz::FuzzInput& input) : input_(input) {
    // A step stopped inside a probe may add a host while the caller holds another: no host
    // moves.
    hosts_.reserve(kMaxHosts);
    scenes_[0] = std::make_unique<Scene>(input_);
    platform::dxva2::SetAdapterProfile(adapter_ = PickAdapter(input_));
    SetMode(static_cast<std::int32_t>(input_.Below(3)));
  }
  ~HostsRun() {
    if (scenes_[1])
      OnThread(1, [this] { scenes_[1].reset(); });
    platform::dxva2::ResetAdapterProfile();
  }

  void Run() {
    constexpr int kMaxSteps = 200;
    for (int step = 0; !input_.Done() && step < kMaxSteps; ++step) {
      fuzz::CurrentStep().step = step;
      Step(/*nestedIn=*/-1);
    }
    fuzz::CurrentStep().operation = "tear-down";
    while (!hosts_.empty())
      Drop(hosts_.size() - 1);
    for (int t = 0; t < kThreads; ++t)
      if (scenes_[t])
        OnThread(t, [this, t] { Compare(t); });
    CompareProcess();
    if (scenes_[1])
      OnThread(1, [this] { scenes_[1]->Finish(); });
    scenes_[0]->Finish();
    // Every presenter registered once and removed once.
    FUZZ_EXPECT_EQ("registrations left", std::size_t{0}, renderer::Registrations::ActiveCount());
  }

 private:
  static constexpr std::size_t kMaxHosts = 4;
  static constexpr int kThreads = 2;
  static constexpr std::uint32_t kSteps = PresenterDriver::kOperations + 9;

  // Handles the host's Loaded after the host's own handler: the model follows each host's load
  // as it happens, so also a load of the other thread's that ran inside this one's probe.
  class LoadWatch {
   public:
    LoadWatch(HostsRun& run, DX9VideoControl& control)
        : run_(run),
          control_(control),
          handler_(platform::wpf::RoutedEventHandler::Bind<&LoadWatch::OnLoaded>(this)) {
      control_.Loaded.Add(handler_);
    }
    void Detach() { control_.Loaded.Remove(handler_); }

   private:
    void OnLoaded(platform::runtime::Object*, const platform::wpf::RoutedEventArgs&) {
      run_.HostLoaded(control_);
    }
    HostsRun& run_;
    DX9VideoControl& control_;
    const platform::wpf::RoutedEventHandler handler_;
  };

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
    int thread = 0;  // the UI thread that made it, and runs everything of it
    std::unique_ptr<LoadWatch> watch;
  };

  // A UI thread stopped inside its probe, where the other thread's step ran: the adapter and the
  // mode as they were when it stopped.
  struct Stop {
    ProbeSeam seam;
    AdapterProfile adapter;
    std::int32_t mode;
  };

  // Arms the handle-read seam from the dispatcher, after ordinary work (a presenter's window
  // update also reads the handle) and before the Loaded events: the next handle read on this
  // thread is then a probe's.
  struct HandleReadSeam {
    std::function<void()> action;
    void Arm() { platform::wpf::testing::OnNextHandleRead(std::move(action)); }
  };

  // A step to run, by reference: one wrapper for every lambda, so that the hand-over is compiled
  // once rather than for each step.
  class WorkRef {
   public:
    template <class Work>
    explicit WorkRef(Work& work)
        : object_(&work), call_([](void* w) { (*static_cast<Work*>(w))(); }) {}
    void operator()() const { call_(object_); }

   private:
    void* object_;
    void (*call_)(void*);
  };

  // Runs `work` on UI thread `t`: here, or handed to the thread whose turn it is not and waited
  // for.
  template <class Work>
  void OnThread(int t, Work work) {
    RunOn(t, WorkRef(work));
  }
  void RunOn(int t, WorkRef work) {
    if (t == current_) {
      work();
      return;
    }
    const int from = current_;
    std::function<void()> there = [this, t, from, work] {
      current_ = t;
      work();
      current_ = from;
    };
    if (t == 1)
      SecondUiThread().Run(std::move(there));
    else
      SecondUiThread().Call(std::move(there));
  }

  Scene& SceneOf(int t) { return *scenes_[t]; }
  // ORVEX_FUZZ_TRACE=1 prints each step with its thread, to read a failing input.
  void Name(const char* operation) const {
    fuzz::CurrentStep().operation = operation;
    static const bool trace = std::getenv("ORVEX_FUZZ_TRACE") != nullptr;
    if (trace)
      std::fprintf(stderr, "step %d, thread %d: %s\n", fuzz::CurrentStep().step, current_,
                   operation);
  }

  // One step: the operation, and the thread that a step of the scene runs on (a host's
  // operations run on its own thread), from one byte. Nested in the probe of thread `nestedIn`,
  // the step runs on the other thread; one that drops a host does nothing there (dropping waits
  // for composition and collects, which the stopped thread's own steps settle).
  void Step(int nestedIn) {
    const std::uint8_t byte = input_.Byte();
    const std::uint32_t op = byte % kSteps;
    // A quarter of the steps go to the second thread: each costs a hand-over each way.
    int thread = byte / kSteps % 4 == 3 ? 1 : 0;
    const bool nested = nestedIn >= 0;
    if (nested)
      thread = 1 - nestedIn;
    if (op < PresenterDriver::kOperations) {
      std::vector<Host*> withPresenter;
      for (Host& h : hosts_)
        if (h.driver && (!nested || h.thread == thread))
          withPresenter.push_back(&h);
      if (withPresenter.empty())
        return;
      static constexpr const char* kNames[] = {
          "announce",           "announce null",    "deliver", "frame notice",
          "script renderFrame", "script setWindow", "dispose", "hold"};
      Host& host = *withPresenter[input_.Below(withPresenter.size())];
      OnThread(host.thread, [&] {
        Name(kNames[op]);
        host.driver->Do(static_cast<PresenterDriver::Operation>(op));
        Compare(host.thread);
      });
    } else {
      SceneStep(op - PresenterDriver::kOperations, thread, nested);
    }
    if (nested) {
      // Still before the stopped probe's store: the mode is what this step made it.
      FUZZ_EXPECT_EQ("video mode", mode_, DX9VideoControl::Mode());
    } else {
      CompareProcess();
    }
  }

  void SceneStep(std::uint32_t op, int thread, bool nested) {
    // A thread that has no scene yet has no frames or pumps to run.
    if (!scenes_[thread] && op <= 2)
      return;
    switch (op) {
      case 0:
      case 1: {
        OnThread(thread, [&] {
          // The second kind raises Rendering twice for one frame, as the platform may.
          const bool repeated = op == 1;
          Name(repeated ? "repeated frame" : "frame");
          SceneOf(thread).UpdateLayout();
          for (int raise = repeated ? 2 : 1; raise > 0; --raise)
            for (Host& h : hosts_)
              if (h.driver && h.thread == thread)
                h.driver->BeforeFrame();
          if (repeated)
            platform::wpf::testing::RepeatNextFrame();
          platform::wpf::FrameClock::Tick();
          Compare(thread);
        });
        break;
      }
      case 2:
        OnThread(thread, [&] {
          Name("pump");
          if (Pump(thread))
            Pump(thread);  // the new presenter's own Loaded
          Compare(thread);
        });
        break;
      case 3:
        if (hosts_.size() >= kMaxHosts)
          break;
        OnThread(thread, [&] {
          Name("new host");
          if (!scenes_[thread])
            scenes_[thread] = std::make_unique<Scene>(input_, SceneOf(0));
          AddHost(thread);
          Compare(thread);
        });
        break;
      case 4: {
        if (hosts_.empty())
          break;
        Host& host = hosts_[input_.Below(hosts_.size())];
        if (nested && host.thread != thread)
          break;
        OnThread(host.thread, [&] {
          Name("unload or reload host");
          UnloadOrReload(host);
          Compare(host.thread);
        });
        break;
      }
      case 5:
        if (hosts_.empty())
          break;
        if (const std::size_t i = input_.Below(hosts_.size()); !nested) {
          Name("drop host");
          Drop(i);
          CompareAll();
        }
        break;
      case 6:
        OnThread(thread, [&] {
          Name("collect");
          Scene::Collect();
        });
        for (Host& h : hosts_)
          if (h.driver)
            h.driver->Collected();
        if (!nested)
          CompareAll();
        else if (scenes_[thread])
          OnThread(thread, [&] { Compare(thread); });
        break;
      case 7: {
        const std::int32_t mode = static_cast<std::int32_t>(input_.Below(4)) == 3
                                      ? 7
                                      : static_cast<std::int32_t>(input_.Below(3));
        OnThread(thread, [&] {
          Name("set mode");
          SetMode(mode);
        });
        break;
      }
      case 8: {
        AdapterProfile adapter = PickAdapter(input_);
        OnThread(thread, [&] {
          Name("adapter");
          platform::dxva2::SetAdapterProfile(adapter_ = adapter);
        });
        break;
      }
    }
  }

  void SetMode(std::int32_t mode) {
    DX9VideoControl::SetMode(mode);
    mode_ = mode;
  }

  // One dispatcher turn of UI thread `t`, on it: each model's queued work, and Unloaded for each
  // presenter whose host is out of the tree (raised once: the presenter then leaves the event).
  // A host gets Loaded at a turn that finds it in the tree after it was out (or new); one taken
  // out and put back between two turns was never unloaded and gets none.
  // While a load may probe, the input may stop the probe at one of its seams and run a step of
  // the other thread there.
  // Returns whether a host took a presenter.
  bool Pump(int t) {
    due_[t].clear();
    for (Host& h : hosts_) {
      if (h.thread != t)
        continue;
      const bool inTree = h.control->Parent() != nullptr;
      if (inTree && !h.hostLoaded)
        due_[t].push_back(h.control.get());
      h.hostLoaded = inTree;
      if (!h.driver)
        continue;
      h.driver->BeforePump();
      if (h.presenterLoaded && !inTree)
        h.driver->Unloaded();
      h.presenterLoaded = inTree;
    }
    bool mayProbe = false;
    for (const DX9VideoControl* control : due_[t])
      mayProbe |= HostOf(*control).kind == Kind::kNone;
    mayProbe = mayProbe && mode_ == DX9VideoControl::kAutoMode && nestedIn_ < 0;
    const ProbeSeam seam =
        mayProbe
            ? static_cast<ProbeSeam>(input_.Below(static_cast<std::uint32_t>(ProbeSeam::kCount)))
            : ProbeSeam::kNone;
    const auto stopHere = [this, t, seam] {
      stopped_[t] = Stop{seam, adapter_, mode_};
      Name(t == 0 ? "inside the first thread's probe" : "inside the second thread's probe");
      // The other thread looks first: the probe has not stored its decision yet.
      OnThread(1 - t, [this] { FUZZ_EXPECT_EQ("video mode", mode_, DX9VideoControl::Mode()); });
      nestedIn_ = t;
      Step(t);
      nestedIn_ = -1;
    };
    HandleReadSeam handleRead;
    if (seam == ProbeSeam::kHandleRead) {
      handleRead.action = stopHere;
      platform::wpf::Dispatcher::CurrentDispatcher().BeginInvoke(
          platform::wpf::DispatcherPriority::Render,
          platform::wpf::Dispatcher::Work::Bind<&HandleReadSeam::Arm>(&handleRead));
    } else if (const char* type = ReleasedType(seam)) {
      platform::d3d9::ObjectLedger::OnNextDestroyed(type, stopHere);
    }
    loaded_[t].clear();
    created_[t] = false;
    Scene::Pump();
    // A seam that no probe reached lapses (the ledger's stays armed for a type no object has).
    if (seam == ProbeSeam::kHandleRead)
      platform::wpf::testing::OnNextHandleRead(nullptr);
    else if (ReleasedType(seam) != nullptr)
      platform::d3d9::ObjectLedger::OnNextDestroyed("", nullptr);
    FUZZ_EXPECT_EQ("a stopped probe belongs to a host's load", false, stopped_[t].has_value());
    std::sort(due_[t].begin(), due_[t].end());
    std::sort(loaded_[t].begin(), loaded_[t].end());
    FUZZ_EXPECT_EQ("hosts loaded at this turn", true, due_[t] == loaded_[t]);
    return created_[t];
  }

  Host& HostOf(const DX9VideoControl& control) {
    for (Host& h : hosts_)
      if (h.control.get() == &control)
        return h;
    fuzz::Difference("a host of this run", "one", "none", __FILE__, __LINE__);
  }

  // A host's Loaded ran, on its thread. Without a presenter it settled the mode (probing while
  // the mode was automatic) and took the presenter of the mode; with one it did nothing. A probe
  // stores its decision once, after its releases, so what the other thread did while it was
  // stopped inside stands only where the probe decided nothing; the answers it got were the
  // adapter's before it stopped, or after it where it stopped before its first call.
  void HostLoaded(const DX9VideoControl& control) {
    Host& host = HostOf(control);
    const int t = host.thread;
    loaded_[t].push_back(host.control.get());
    if (host.kind != Kind::kNone)
      return;
    const bool inWindow = host.place == Scene::Place::kWindow;
    if (std::optional<Stop> stop = std::exchange(stopped_[t], std::nullopt)) {
      FUZZ_EXPECT_EQ("the mode the stopped probe began with", DX9VideoControl::kAutoMode,
                     stop->mode);
      const std::int32_t decided =
          ProbeDecision(stop->seam == ProbeSeam::kHandleRead ? adapter_ : stop->adapter, inWindow);
      if (decided != DX9VideoControl::kAutoMode)
        mode_ = decided;
    } else if (mode_ == DX9VideoControl::kAutoMode) {
      mode_ = ProbeDecision(adapter_, inWindow);
    }
    if (mode_ != DX9VideoControl::kDX9Mode && mode_ != DX9VideoControl::kDXVAHDMode)
      return;
    host.kind = mode_ == DX9VideoControl::kDX9Mode ? Kind::kDX9Ex : Kind::kDXVA;
    FUZZ_EXPECT_EQ("host has its presenter", std::size_t{1}, host.control->Children().Count());
    platform::wpf::FrameworkElement* child = host.control->Children()[0];
    std::uint32_t id = 0;
    Scene& scene = SceneOf(t);
    if (host.kind == Kind::kDX9Ex) {
      auto* presenter = dynamic_cast<fuzz::DX9ExDriver::Presenter*>(child);
      FUZZ_EXPECT_EQ("presenter kind", true, presenter != nullptr);
      id = static_cast<std::uint32_t>(presenter->Handle());
      host.driver =
          std::make_unique<fuzz::DX9ExDriver>(scene, platform::runtime::RefFromThis(presenter));
    } else {
      auto* presenter = dynamic_cast<fuzz::DXVADriver::Presenter*>(child);
      FUZZ_EXPECT_EQ("presenter kind", true, presenter != nullptr);
      id = static_cast<std::uint32_t>(presenter->Handle());
      host.driver =
          std::make_unique<fuzz::DXVADriver>(scene, platform::runtime::RefFromThis(presenter));
    }
    // Ids of one kind count up from one presenter to the next, on either thread, and never give
    // out 0.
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
    created_[t] = true;
  }

  // On UI thread `t`.
  void AddHost(int t) {
    static constexpr Scene::Place kPlaces[] = {Scene::Place::kWindow, Scene::Place::kWindow,
                                               Scene::Place::kSource};
    Host host;
    host.thread = t;
    host.place = kPlaces[input_.Below(3)];
    host.control = platform::runtime::New<DX9VideoControl>();
    host.watch = std::make_unique<LoadWatch>(*this, *host.control);
    // Widths with a fraction, and a host with no size at all.
    host.control->SetWidth(hosts_.size() == 3 ? 0.0 : 160 + 40.5 * hosts_.size());
    host.control->SetHeight(hosts_.size() == 3 ? 0.0 : 90.0);
    platform::wpf::Canvas::SetLeft(host.control.get(), 170.0 * hosts_.size());
    FUZZ_EXPECT_EQ("handle before the first load", std::intptr_t{-1}, host.control->Handle());
    SceneOf(t).CanvasOf(host.place).Children().Add(host.control);
    hosts_.push_back(std::move(host));
    Show(t);
  }

  // Lays the tree out and runs the dispatcher: the host's Loaded follows, and with a new
  // presenter its own Loaded at the next turn. A host taken out before that ran would leave its
  // presenter never loaded, so never unloaded, on the frame clock for good: the run loads it.
  void Show(int t) {
    SceneOf(t).UpdateLayout();
    if (Pump(t))
      Pump(t);
  }

  // On the host's thread. A host that leaves the window unloads its presenter for good; loaded
  // again it keeps it.
  void UnloadOrReload(Host& host) {
    platform::wpf::Canvas& canvas = SceneOf(host.thread).CanvasOf(host.place);
    if (host.control->Parent() != nullptr) {
      canvas.Children().Remove(host.control.get());
    } else {
      canvas.Children().Add(host.control);
      Show(host.thread);
    }
  }

  // The application lets go of a host: once collected, its presenter is finalised and its
  // clean-up runs on the finaliser thread.
  void Drop(std::size_t i) {
    Host& host = hosts_[i];
    const int t = host.thread;
    // The render thread may wait for an image held elsewhere; nothing is held while it drains.
    for (int w = 0; w < kThreads; ++w)
      if (std::any_of(hosts_.begin(), hosts_.end(),
                      [w](const Host& h) { return h.driver && h.thread == w; }))
        OnThread(w, [this, w] {
          for (Host& h : hosts_)
            if (h.driver && h.thread == w)
              h.driver->ReleaseHeld();
        });
    OnThread(t, [&] {
      host.watch->Detach();
      if (host.control->Parent() != nullptr)
        SceneOf(t).CanvasOf(host.place).Children().Remove(host.control.get());
      // Work queued for the presenter, its posted Unloaded among it, keeps it alive until it has
      // run.
      if (Pump(t))
        Pump(t);
      if (host.driver)
        host.driver->Drop();
      host.control = nullptr;
      platform::wpf::CompositionThread::WaitForComposition();
      for (int round = 0; round < 3; ++round)
        Scene::Collect();
    });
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

  // On UI thread `t`: its hosts' own facts, after every step (the one presenter of its kind, and
  // Handle()), each presenter against its model, and the references on its scene's surfaces.
  void Compare(int t) {
    for (Host& h : hosts_) {
      if (h.thread != t)
        continue;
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
      if (h.driver)
        h.driver->Compare();
    }
    SceneOf(t).CompareReferences([&](std::intptr_t s) {
      fuzz::ReferenceRange references;
      for (Host& h : hosts_)
        if (h.driver && h.thread == t)
          references += h.driver->ReferencesOn(s);
      return references;
    });
  }
  // After a step that reaches both threads (a collection finalises presenters of either).
  void CompareAll() {
    for (int t = 0; t < kThreads; ++t)
      if (scenes_[t])
        OnThread(t, [this, t] { Compare(t); });
  }
  // The process's mode and memory pressure.
  void CompareProcess() {
    FUZZ_EXPECT_EQ("video mode", mode_, DX9VideoControl::Mode());
    std::int64_t reported = 0;
    for (Host& h : hosts_)
      if (h.driver)
        reported += h.driver->ReportedBytes();
    SceneOf(0).ComparePressure(reported);
  }

  fuzz::FuzzInput& input_;
  // Each UI thread's scene, made on it; the second's once a host is placed there.
  std::unique_ptr<Scene> scenes_[kThreads];
  // Every host of both threads, in the order they were made.
  std::vector<Host> hosts_;
  AdapterProfile adapter_ = platform::dxva2::CurrentAdapterProfile();
  std::int32_t mode_ = DX9VideoControl::kAutoMode;
  // The UI thread running now, and the one stopped inside its probe (-1: none).
  int current_ = 0;
  int nestedIn_ = -1;
  // Per UI thread, during its pump: the hosts due a Loaded, those whose Loaded ran, whether one
  // took a presenter, and where its probe stopped for the other thread.
  std::vector<const DX9VideoControl*> due_[kThreads];
  std::vector<const DX9VideoControl*> loaded_[kThreads];
  bool created_[kThreads] = {};
  std::optional<Stop> stopped_[kThreads];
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
