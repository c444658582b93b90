/*
 * Plays the renderer library and the WPF host around one presenter and checks what reaches the
 * renderer, the image, the registration list and the memory-pressure record. Renderer callbacks
 * leave news behind, a frame tick draws it, and a dispatcher pump runs queued window updates and
 * posted Loaded or Unloaded work, so the order of these steps is what the tests vary. Expectations
 * are mostly call counts, which is why earlier records are cleared before the part under test.
 * Later groups cover missing presentation sources, device scale, clean-up by Dispose or finaliser,
 * and what keeps a presenter alive.
 */
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/GC.h"
#include "platform/runtime/GCTesting.h"
#include "platform/wpf/PresentationSource.h"
#include "presenters/DXVAVideoControl.h"
#include "tests/dx9ex/DX9ExFixture.h"

namespace dx9ex_test {
namespace {

using ORVEX::UI::WPF::DX9ExVideoControlTestAccess;
using platform::runtime::GC;
using renderer::Registrations;
using ::testing::ElementsAre;
using RegistrationKind = renderer::RegistrationCall::Kind;

// Builds the expected line from the low 32 bits of the handle read as signed, so a handle of
// 0xFFFFFFFE reads as -2 on both 32-bit and 64-bit builds.
std::string WindowLine(std::intptr_t handle) {
  return "DX9ExVideoControl::updateWindow " + std::to_string(static_cast<std::int32_t>(handle));
}

// Sums additions since the record was last cleared. Other kinds of call are skipped, so pressure
// taken away later does not lower the result.
std::int64_t PressureAdded() {
  std::int64_t sum = 0;
  for (const auto& call : platform::runtime::testing::MemoryPressureCalls())
    if (call.kind == platform::runtime::testing::MemoryPressureCall::Kind::kAdd)
      sum += call.bytes;
  return sum;
}

TEST_F(DX9ExTest, IdsCountFromOneSeparatelyFromTheOtherPresenterAndWrapToOne) {
  // The id counter outlives a single presenter, so the exact numbers below hold just in a process
  // where no test has made one before.
  if (presenter->Handle() != 1)
    GTEST_SKIP() << "needs the first presenter of its process: run it alone (ctest does)";
  EXPECT_EQ(record->type, ORVEX::WindowsVideoControl::kDX9ExControlType);
  EXPECT_EQ(record->reservedA, 0u);
  EXPECT_EQ(record->reservedB, 0u);
  EXPECT_NE(record->registerRenderParamsChanged, nullptr);
  EXPECT_NE(record->videoSurfaceUpdated, nullptr);
  EXPECT_NE(record->videoFrameReady, nullptr);

  auto second = New<DX9ExVideoControl>();
  EXPECT_EQ(second->Handle(), 2);

  auto other = New<ORVEX::UI::WPF::DXVAVideoControl>();
  EXPECT_EQ(other->Handle(), 1) << "the other presenter class counts on its own";

  // Moves the counter to the largest 32-bit value: the next presenter gets 4294967295, the one
  // after it gets 1 because 0 is skipped, and the counter then stands at 2.
  DX9ExVideoControlTestAccess::SetNextId(4294967295u);
  auto largest = New<DX9ExVideoControl>();
  auto wrapped = New<DX9ExVideoControl>();
  // The handle is a signed pointer-sized number, so on a 32-bit build this id would compare as -1
  // without the cast.
  EXPECT_EQ(static_cast<std::uintptr_t>(largest->Handle()), 4294967295u);
  EXPECT_EQ(wrapped->Handle(), 1);
  EXPECT_EQ(DX9ExVideoControlTestAccess::NextId(), 2u);

  std::vector<std::uint32_t> added;
  for (const auto& call : Registrations::Calls())
    if (call.kind == RegistrationKind::kAdd)
      added.push_back(call.id);
  // In order of construction: the fixture's presenter, second, the other class, largest, wrapped.
  // Id 1 comes up three times, so an id alone does not tell presenters apart here.
  EXPECT_THAT(added, ElementsAre(1u, 2u, 1u, 4294967295u, 1u));

  // Dropping the references would not end these presenters, since their Rendering subscription
  // keeps them alive into later tests.
  for (auto* p : {second.get(), largest.get(), wrapped.get()})
    p->Dispose();
  other->Dispose();
}

// The renderer library, told of a registration on the registering thread, calls back at once, as
// it may from then on: the presenter is subscribed to the frame clock by then, and what the
// callbacks bring is drawn by the first frame that has a presentation source.
class CallsBackWhenRegistered final : public renderer::RegistrationListener {
 public:
  // Listening starts with construction and ends with destruction, so the object's scope decides
  // which registrations are answered.
  CallsBackWhenRegistered(IWindowsVideoControl* renderer, IDirect3DSurface9* surface)
      : renderer_(renderer), surface_(surface) {
    Registrations::AddListener(this);
  }
  // Without this the registration list would keep a pointer to a destroyed listener and call it at
  // the next registration.
  ~CallsBackWhenRegistered() { Registrations::RemoveListener(this); }
  void OnAdded(const renderer::Registration& r) override {
    // Read before the callbacks, so that the number shows the state at the moment of registration
    // and not anything they may change.
    subscribersThen = platform::wpf::CompositionTarget::Rendering.Count();
    renderer::CallRegisterRenderParamsChanged(r.record, renderer_);
    renderer::CallVideoSurfaceUpdated(r.record, surface_, 16, 8);
    renderer::CallVideoFrameReady(r.record);
  }
  void OnRemoving(const renderer::Registration&) override {}
  // Stays 0 if OnAdded is not called, which fails the comparison with the earlier count plus one.
  std::size_t subscribersThen = 0;

 private:
  IWindowsVideoControl* renderer_;
  IDirect3DSurface9* surface_;
};

TEST_F(DX9ExTest, RegisteredLastWithEverythingInPlaceForCallbacksAtOnce) {
  IDirect3DSurface9* surface = NewSurface(16, 8);
  // The fixture's own presenter is already subscribed, so the test compares with this count
  // instead of a fixed number.
  const std::size_t subscribers = platform::wpf::CompositionTarget::Rendering.Count();
  Ref<DX9ExVideoControl> second;
  {
    CallsBackWhenRegistered calls(&renderer, surface);
    // OnAdded runs inside this constructor call, so all three callbacks arrive before New has
    // returned the presenter.
    second = New<DX9ExVideoControl>();
    EXPECT_EQ(calls.subscribersThen, subscribers + 1) << "subscribed before it registered";
  }
  ASSERT_NE(second->Child(), nullptr);
  // Nothing has been pumped yet: the call came straight from the registration callback during
  // construction.
  EXPECT_EQ(renderer.CallCount(Op::kSetScreenSize), 1u);
  // Until it sits in the shown window the presenter has no presentation source and therefore no
  // image to draw into. The pump then runs the window update that the early announcement queued.
  canvas->Children().Add(second);
  Pump();
  Frame();
  auto* image = static_cast<platform::wpf::D3DImage*>(
      static_cast<platform::wpf::Image*>(second->Child())->Source());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->BackBuffer(), Address(surface));
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 1u);
  second->Dispose();
}

TEST_F(DX9ExTest, WaitingForARendererEveryFrameWritesTheWindowAndDrawsNothing) {
  IDirect3DSurface9* surface = NewSurface(32, 16);
  // Surface and notice arrive before any renderer. The frames below must not use them up, because
  // they are expected to be drawn after the announcement.
  Deliver(surface, 32, 16);
  FrameNotice();
  for (int i = 0; i < 3; ++i) {
    // Cleared between frames: each frame's updateWindow writes it again.
    ORVEX::WindowsVideoControl::StoreField(record->window, ORVEX::WindowsVideoControl::HWND{});
    Frame();
    EXPECT_EQ(RecordWindow(), As32BitWindow(window->NativeHandle())) << "frame " << i;
  }
  ASSERT_NE(Image(), nullptr);
  EXPECT_EQ(Image()->GetStats().locks, 0u);
  EXPECT_EQ(Image()->BackBuffer(), 0);
  // Width is NaN on a WPF element until something sets it, so NaN proves that the presenter has
  // not been sized.
  EXPECT_TRUE(std::isnan(presenter->Width())) << "updateSize ran without a renderer";

  // What arrived meanwhile is drawn once the renderer is there.
  Announce(&renderer);
  // The announcement queued a window update; with the renderer now known, the next frame draws the
  // surface and the notice together in a single render.
  Pump();
  Frame();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(Image()->BackBuffer(), reinterpret_cast<std::intptr_t>(surface));
}

TEST_F(DX9ExTest, ArrivingRendererGetsTheScreenSizeAndLaterTheWindow) {
  // The log keeps the fractions while setScreenSize gets whole numbers cut towards zero: 480.75
  // becomes 480, where rounding would give 481.
  platform::wpf::testing::SetVirtualScreenSize(853.33, 480.75);
  Frame();
  Announce(&renderer);

  EXPECT_THAT(
      renderer.LogLines(),
      ElementsAre("DX9ExVideoControl::onRegisterRenderParamsChanged 853.330000 x 480.750000"));
  EXPECT_EQ(renderer.LogLines(2048).size(), 1u);
  const auto sizes = renderer.Calls(Op::kSetScreenSize);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].width, 853u);
  EXPECT_EQ(sizes[0].height, 480u);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 0u) << "updateWindow must be queued, not run";

  // Pump returns how many queued items it ran, so 1 means the window update and nothing else.
  EXPECT_EQ(Pump(), 1u);
  const auto windows = renderer.Calls(Op::kSetWindow);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].window, As32BitWindow(window->NativeHandle()));
  EXPECT_EQ(renderer.LogLines(2048).back(), WindowLine(As32BitWindow(window->NativeHandle())));
  // A successful window update also copies the canvas's laid-out size to the presenter.
  EXPECT_EQ(presenter->Width(), canvas->ActualWidth());
  EXPECT_EQ(presenter->Height(), canvas->ActualHeight());

  Frames(2);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 1u)
      << "an accepted window is not handed over again";
}

TEST_F(DX9ExTest, NullInterfaceWithdrawsTheRendererButKeepsAPendingRenderError) {
  Connect();
  renderer.SetResults(Op::kRenderFrame, {5});
  FrameNotice();
  // The draw path logs the 5 at level 2 and leaves an error state behind, which the rest of the
  // test carries across the time without a renderer.
  Frame();
  ASSERT_EQ(renderer.LogLines(2).size(), 1u);
  renderer.ClearCalls();

  Announce(nullptr);
  EXPECT_TRUE(renderer.Calls().empty());
  EXPECT_EQ(Pump(), 1u) << "updateWindow is queued for a null interface too";
  // The pending error does not make these frames retry, since there is no renderer to ask.
  Frames(3);
  EXPECT_TRUE(renderer.Calls().empty());

  Announce(&renderer);
  Pump();
  // Drops the announcement's own calls, so that the single render counted below belongs to the
  // retry.
  renderer.ClearCalls();
  Frame();  // no news: the retry path, since the error stayed set
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_THAT(renderer.LogLines(2),
              ElementsAre("DX9ExVideoControl::onRendering recreated video objects."));
}

// Declared ahead because NewsCase names the fixture in its function type, while the fixture needs
// the complete NewsCase as its parameter type.
class DX9ExNewsTest;

// What a run of callbacks and frames leaves behind.
struct NewsCase {
  const char* name;
  std::function<void(DX9ExNewsTest&, IDirect3DSurface9*)> run;
  // Counts renders over the whole run, so a frame that finds no news adds nothing.
  std::size_t renderFrames;
  // Size of the image element, not of the back buffer. It follows the size given with a delivery
  // and is 0 while no surface has come.
  double imageWidth;
  double imageHeight;
  bool attached;  // the surface is the image's back buffer
  std::uint64_t dirtyRects;
  // Four bytes a pixel for each surface attached: 32 x 16 gives 2048. A repeated render of the
  // same surface adds nothing.
  std::int64_t bytesReported;
};
// Test names show the case, not its bytes (which hold addresses).
void PrintTo(const NewsCase& c, std::ostream* os) {
  *os << c.name;
}

// The case functions are lambdas outside the class, so the members they use are made public here.
class DX9ExNewsTest : public DX9ExTest, public ::testing::WithParamInterface<NewsCase> {
 public:
  using DX9ExTest::Deliver;
  using DX9ExTest::Frame;
  using DX9ExTest::FrameNotice;
  using DX9ExTest::Frames;
  using DX9ExTest::record;
  using DX9ExTest::renderer;
};

TEST_P(DX9ExNewsTest, Frames) {
  Connect();
  // Cleared after connecting, so that the byte sum covers the case's own frames.
  platform::runtime::testing::ClearMemoryPressureCalls();
  IDirect3DSurface9* surface = NewSurface(32, 16);
  GetParam().run(*this, surface);

  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), GetParam().renderFrames);
  // Whatever size the surface has, the presenter passes 0 x 0 to renderFrame.
  for (const auto& call : renderer.Calls(Op::kRenderFrame)) {
    EXPECT_EQ(call.width, 0u);
    EXPECT_EQ(call.height, 0u);
  }
  EXPECT_EQ(ImageElement()->Width(), GetParam().imageWidth);
  EXPECT_EQ(ImageElement()->Height(), GetParam().imageHeight);
  EXPECT_EQ(Image()->BackBuffer(),
            GetParam().attached ? reinterpret_cast<std::intptr_t>(surface) : 0);
  EXPECT_EQ(Image()->GetStats().dirtyRects, GetParam().dirtyRects);
  // Checked after every case, including those that attach nothing: a frame must give back each
  // lock it takes on the image.
  EXPECT_EQ(Image()->LockCount(), 0);
  EXPECT_EQ(PressureAdded(), GetParam().bytesReported);
  EXPECT_TRUE(renderer.LogLines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, DX9ExNewsTest,
    ::testing::Values(NewsCase{"NewSurfaceIsAttachedOnceAndReported",
                               [](DX9ExNewsTest& n, IDirect3DSurface9* s) {
                                 n.Deliver(s, 32, 16);
                                 // The first frame uses up the news and the second finds none,
                                 // which leaves one render, one dirty rectangle and 2048 bytes.
                                 n.Frames(2);
                               },
                               1, 32, 16, true, 1, 32 * 16 * 4},
                      NewsCase{"SameSurfaceWithANewSizeChangesNothing",
                               [](DX9ExNewsTest& n, IDirect3DSurface9* s) {
                                 n.Deliver(s, 32, 16);
                                 n.Frame();
                                 // The pointer is compared, not the size: a repeated pointer is no
                                 // news, so 64 x 64 is dropped and the second frame does not
                                 // render.
                                 n.Deliver(s, 64, 64);
                                 n.Frame();
                               },
                               1, 32, 16, true, 1, 32 * 16 * 4},
                      NewsCase{"NullSurfaceDrawsEveryFrameWithoutAttachingOrMarking",
                               [](DX9ExNewsTest& n, IDirect3DSurface9* s) {
                                 n.Deliver(s, 32, 16);
                                 n.Frame();
                                 // The element takes the new 8 x 4 while the image keeps the old
                                 // surface. With nothing to attach the news is not used up, so
                                 // both following frames render: 1 + 2 = 3, still with one dirty
                                 // rectangle.
                                 n.Deliver(nullptr, 8, 4);
                                 n.Frames(2);
                               },
                               3, 8, 4, true, 1, 32 * 16 * 4},
                      NewsCase{"FrameNoticeBeforeAnySurfaceRendersOnce",
                               [](DX9ExNewsTest& n, IDirect3DSurface9*) {
                                 // The render happens, but without a back buffer there is nothing
                                 // to mark dirty, and no bytes are reported.
                                 n.FrameNotice();
                                 n.Frames(2);
                               },
                               1, 0, 0, false, 0, 0},
                      NewsCase{"FrameNoticeMarksTheAttachedSurfaceDirtyAgain",
                               [](DX9ExNewsTest& n, IDirect3DSurface9* s) {
                                 n.Deliver(s, 32, 16);
                                 n.Frame();
                                 // The notice leads to a second render and a second dirty
                                 // rectangle. The surface is not attached anew, so the bytes stay
                                 // at 2048.
                                 n.FrameNotice();
                                 n.Frame();
                               },
                               2, 32, 16, true, 2, 32 * 16 * 4},
                      NewsCase{"NoticeDuringRenderFrameBringsOneMoreRender",
                               [](DX9ExNewsTest& n, IDirect3DSurface9*) {
                                 int calls = 0;
                                 n.renderer.OnRenderFrame(
                                     [&n, &calls](std::uint32_t, std::uint32_t) {
                                       // Only the first render sends a notice; sending one every
                                       // time would keep all three frames rendering.
                                       if (calls++ == 0)
                                         renderer::CallVideoFrameReady(n.record);
                                     });
                                 n.FrameNotice();
                                 // Frame one renders and gets the notice, frame two renders for
                                 // it, frame three is idle: two renders. Had the flag been lowered
                                 // after rendering, the notice would be lost and the count would
                                 // be 1.
                                 n.Frames(3);
                                 // The handler refers to the local counter, so it has to go before
                                 // this function returns.
                                 n.renderer.OnRenderFrame(nullptr);
                               },
                               2, 0, 0, false, 0, 0}),
    [](const ::testing::TestParamInfo<NewsCase>& info) { return info.param.name; });

// An exception other than the image's rejection of a surface (here one that escapes a call made
// on the UI thread from inside renderFrame) is not caught: it leaves the frame with the image
// unlocked and the lock left, and a later surface is drawn as usual. (A negative size from the
// renderer cannot make such an exception: the presenter rejects that delivery itself.)
TEST_F(DX9ExTest, ExceptionFromTheDrawPathLeavesTheFrameUnlockedAndTheLockFree) {
  Connect();
  IDirect3DSurface9* refused = NewSurface(16, 16);
  Deliver(refused, 16, 16);
  renderer.OnRenderFrame([](std::uint32_t, std::uint32_t) {
    throw platform::runtime::InvalidOperationException("called from inside renderFrame");
  });
  EXPECT_THROW(Frame(), platform::runtime::InvalidOperationException);
  // The handler throws on each call, so it must be removed before the later frame that is expected
  // to draw.
  renderer.OnRenderFrame(nullptr);

  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(Image()->LockCount(), 0);
  // Equal counts show that a lock taken before the exception was also given back, not merely that
  // the image is unlocked at this moment.
  EXPECT_EQ(Image()->GetStats().unlocks, Image()->GetStats().locks);
  EXPECT_EQ(Image()->BackBuffer(), 0) << "thrown before the attach";
  EXPECT_TRUE(renderer.LogLines().empty()) << "not caught, so not logged";
  bool lockFree = false;
  // Tried from a second thread, because a monitor still held by the UI thread could let that same
  // thread in again and hide the fault.
  std::thread other([this, &lockFree] {
    platform::runtime::Monitor& lock = DX9ExVideoControlTestAccess::RendererLock(*presenter);
    // A wait of zero makes a held lock fail the test at once instead of blocking the join.
    if (lock.TryEnter(std::chrono::milliseconds(0))) {
      lockFree = true;
      lock.Exit();
    }
  });
  other.join();
  EXPECT_TRUE(lockFree) << "the presenter's lock is left on the way out";

  IDirect3DSurface9* surface = NewSurface(16, 16);
  Deliver(surface, 16, 16);
  Frame();
  EXPECT_EQ(Image()->BackBuffer(), reinterpret_cast<std::intptr_t>(surface));
  EXPECT_EQ(Image()->LockCount(), 0);
}

TEST_F(DX9ExTest, FailedRenderIsLoggedOnTheDrawPathAndRetriedSilently) {
  Connect();
  // One result is taken per render: 5, 6 and 7 for the first three, then success for the fourth.
  renderer.SetResults(Op::kRenderFrame, {5, 6, 7});
  FrameNotice();
  Frame();  // draw path: 5, logged; the frame goes on
  // The failed render does not end the frame: it still goes on to lock the image.
  EXPECT_EQ(Image()->GetStats().locks, 1u);
  Frame();  // retry path: 6, silent
  FrameNotice();
  Frame();  // news: the draw path again, 7 logged
  Frame();  // retry path: 0
  // The successful retry cleared the error and no news is waiting, so these two frames leave the
  // count at four.
  Frames(2);

  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 4u);
  EXPECT_THAT(renderer.LogLines(2),
              ElementsAre("DX9ExVideoControl::onRendering error rendering frame 5",
                          "DX9ExVideoControl::onRendering error rendering frame 7",
                          "DX9ExVideoControl::onRendering recreated video objects."));
  // Counted over all levels, so the silent retry that returned 6 left no line at any of them.
  EXPECT_EQ(renderer.LogLines().size(), 3u);
}

TEST_F(DX9ExTest, FailedSetWindowIsRetriedEveryFrameUntilItSucceeds) {
  Frame();
  // Three attempts follow: the pumped update gets 3, the next frame gets 9, and the frame after
  // that succeeds.
  renderer.SetResults(Op::kSetWindow, {3, 9});
  Announce(&renderer);
  Pump();
  // A refused window also holds back the sizing, so the width stays NaN until an attempt succeeds.
  EXPECT_TRUE(std::isnan(presenter->Width()));
  Frame();
  EXPECT_TRUE(std::isnan(presenter->Width()));
  Frame();  // succeeds
  EXPECT_EQ(presenter->Width(), canvas->ActualWidth());
  Frames(2);

  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 3u);
  EXPECT_THAT(renderer.LogLines(4), ElementsAre("DX9ExVideoControl::updateWindow error 3",
                                                "DX9ExVideoControl::updateWindow error 9"));
  const std::string line = WindowLine(As32BitWindow(window->NativeHandle()));
  // Each attempt writes the window line before its result is known, hence three equal lines for
  // two failures and one success.
  EXPECT_THAT(renderer.LogLines(2048),
              ElementsAre(::testing::HasSubstr("onRegisterRenderParamsChanged"), line, line, line));
}

TEST_F(DX9ExTest, UnchangedAcceptedWindowIsNotHandedOverAgainButSizes) {
  Connect();
  window->SetWidth(800);
  window->SetHeight(450);
  // Setting the window's size does not move ActualWidth by itself; the layout pass gives the
  // canvas its 800 x 450.
  window->UpdateLayout();
  ASSERT_EQ(canvas->ActualWidth(), 800);

  Announce(&renderer);
  Pump();
  // The handle is the one already accepted, so the renderer is not asked again, yet the update
  // goes on to size the presenter.
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 0u);
  EXPECT_EQ(renderer.LogLines().size(), 1u) << "only the registration line";
  EXPECT_EQ(presenter->Width(), 800);
  EXPECT_EQ(presenter->Height(), 450);
}

// The window is handed over again whenever a window update finds a handle other than the one in
// the record, also after the renderer accepted the last one: here the window's native window is
// recreated, and the renderer's next announcement brings the new handle to it. Frames in between
// have nothing that asks for a window update.
TEST_F(DX9ExTest, HandleThatChangesWhileAcceptedIsHandedOverAtTheNextWindowUpdate) {
  Connect();
  const std::intptr_t before = As32BitWindow(window->NativeHandle());
  platform::wpf::testing::RecreateNativeWindow(*window);
  const std::intptr_t after = As32BitWindow(window->NativeHandle());
  ASSERT_NE(after, before);
  // These frames leave the stale handle in the record, because an accepted window gives them no
  // reason to look for a new one.
  Frames(2);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 0u);
  EXPECT_EQ(RecordWindow(), before);

  Announce(&renderer);
  EXPECT_EQ(Pump(), 1u);
  const auto windows = renderer.Calls(Op::kSetWindow);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].window, after);
  EXPECT_EQ(RecordWindow(), after);
  EXPECT_EQ(renderer.LogLines(2048).back(), WindowLine(after));
  EXPECT_EQ(presenter->Width(), canvas->ActualWidth());

  // The second announcement tests that acceptance moved to the new handle; without the clearing,
  // the earlier call would be counted too.
  renderer.ClearCalls();
  Announce(&renderer);
  Pump();
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 0u) << "the new handle is the accepted one now";
}

// Work queued on the UI thread that records, when it runs, whether the window was handed over.
class QueuedWork : public platform::runtime::Object {
 public:
  // Keeps references to the renderer and the log, so both must live until the queued work has run.
  QueuedWork(const ScriptableRenderer& renderer, std::vector<std::string>& log, std::string name)
      : renderer_(renderer), log_(log), name_(std::move(name)) {}
  void Run() {
    // The number of setWindow calls serves as the clock: zero means that this work ran ahead of
    // the window update.
    log_.push_back(name_ + (renderer_.CallCount(Op::kSetWindow) == 0 ? " before" : " after") +
                   " the window");
  }
  void Queue(platform::wpf::DispatcherPriority priority) {
    // Queues without running anything; the order shows once the test pumps the dispatcher.
    platform::wpf::Dispatcher::CurrentDispatcher().BeginInvoke(
        priority, platform::wpf::Dispatcher::Work::Bind<&QueuedWork::Run>(this));
  }

 private:
  const ScriptableRenderer& renderer_;
  std::vector<std::string>& log_;
  std::string name_;
};

// The registration callback queues the window update at Normal priority: after Normal work that
// was queued before it, and before Background work, also Background work queued earlier.
TEST_F(DX9ExTest, WindowUpdateIsQueuedAtNormalPriority) {
  Frame();
  std::vector<std::string> log;
  auto normal = New<QueuedWork>(renderer, log, "normal");
  auto background = New<QueuedWork>(renderer, log, "background");
  // Queued first on purpose: if the dispatcher went by order of arrival alone, this would run
  // before the window update.
  background->Queue(platform::wpf::DispatcherPriority::Background);
  normal->Queue(platform::wpf::DispatcherPriority::Normal);
  Announce(&renderer);
  // Two pieces of recorded work and the window update make three.
  EXPECT_EQ(Pump(), 3u);
  EXPECT_THAT(log, ElementsAre("normal before the window", "background after the window"));
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 1u);
}

TEST_F(DX9ExTest, RootThatIsNotAWindowNeverHandsAWindowOver) {
  // A presentation source without a Window: the presenter can get an image from it but has no
  // window to hand over.
  auto source = New<platform::wpf::HwndSource>(320, 240, 1.25);
  auto root = New<platform::wpf::Canvas>();
  source->SetRootVisual(root);
  auto hosted = New<DX9ExVideoControl>();
  root->Children().Add(hosted);
  source->UpdateLayout();
  WindowsVideoControlDetails* hostedRecord =
      Registrations::Find(static_cast<std::uint32_t>(hosted->Handle()));
  ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(hostedRecord, &renderer));
  Pump();
  // With no window accepted each frame looks for one again, and finding none must leave both the
  // record and the renderer alone.
  Frames(3);

  EXPECT_EQ(renderer::RecordWindow(hostedRecord), 0);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 0u);
  auto* image = static_cast<platform::wpf::D3DImage*>(
      static_cast<platform::wpf::Image*>(hosted->Child())->Source());
  ASSERT_NE(image, nullptr) << "a presented root gives the image its resolution";
  // 96 dots per inch times the scale of 1.25 gives 120.
  EXPECT_EQ(image->DpiX(), 120);
  hosted->Dispose();
}

TEST_F(DX9ExTest, ImageIsMadeOnTheFirstPresentedFrameWithAResolutionFixedFromThen) {
  auto loose = New<DX9ExVideoControl>();
  // Set before the first frame, since that frame makes the image and takes the resolution: 96 x
  // 1.5 = 144.
  window->SetDeviceScale(1.5);
  Frame();
  EXPECT_EQ(static_cast<platform::wpf::Image*>(loose->Child())->Source(), nullptr)
      << "no presentation source: no image yet";
  ASSERT_NE(Image(), nullptr);
  EXPECT_EQ(Image()->DpiX(), 144);
  EXPECT_EQ(Image()->DpiY(), 144);
  // Kept to show by identity that the later frames use the same image and do not replace it by one
  // with equal values.
  platform::wpf::D3DImage* first = Image();

  // The new scale reaches just the image that is still to be made: 96 x 2 = 192 for loose, while
  // the existing one stays at 144.
  window->SetDeviceScale(2);
  canvas->Children().Add(loose);
  Frames(2);
  EXPECT_EQ(Image(), first);
  EXPECT_EQ(Image()->DpiX(), 144);
  auto* looseImage = static_cast<platform::wpf::D3DImage*>(
      static_cast<platform::wpf::Image*>(loose->Child())->Source());
  ASSERT_NE(looseImage, nullptr) << "made on the next frame with a source";
  EXPECT_EQ(looseImage->DpiX(), 192);
  loose->Dispose();
}

// Where a presenter can be without a presentation source: nowhere, in a tree that no root
// presents, or in a Window that is not shown (which Window.GetWindow finds all the same).
enum class Unpresented { kLoose, kInAnUnpresentedCanvas, kInAWindowNotShown };
struct NoSourceCase {
  const char* name;
  // Decides both where the presenter is put before the frames and whether it must be taken out of
  // its holder afterwards.
  Unpresented where;
};
void PrintTo(const NoSourceCase& c, std::ostream* os) {
  *os << c.name;
}

class DX9ExNoSourceTest : public DX9ExTest, public ::testing::WithParamInterface<NoSourceCase> {};

// A frame that finds no presentation source ends there, whatever waits: a renderer, a surface and
// a frame notice. No image is made and nothing is asked of the renderer; the
// first frame with a source makes the image and draws what waited.
TEST_P(DX9ExNoSourceTest, FrameMakesNoImageAndAsksNothingOfTheRenderer) {
  auto unpresented = New<DX9ExVideoControl>();
  auto holder = New<platform::wpf::Canvas>();
  auto hidden = New<platform::wpf::Window>();
  switch (GetParam().where) {
    case Unpresented::kLoose:
      break;
    case Unpresented::kInAnUnpresentedCanvas:
      holder->Children().Add(unpresented);
      break;
    case Unpresented::kInAWindowNotShown:
      hidden->SetContent(holder);
      holder->Children().Add(unpresented);
      break;
  }
  // Confirms that the chosen place really has no source; otherwise the frames below would test
  // something else.
  ASSERT_EQ(platform::wpf::PresentationSource::FromVisual(unpresented.get()), nullptr);
  WindowsVideoControlDetails* unpresentedRecord =
      Registrations::Find(static_cast<std::uint32_t>(unpresented->Handle()));
  ASSERT_NE(unpresentedRecord, nullptr);
  ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(unpresentedRecord, &renderer));
  // The window update is queued and runs even here. In the window that is not shown it still must
  // not put a handle into the record, as checked after the frames.
  EXPECT_EQ(Pump(), 1u);
  IDirect3DSurface9* surface = NewSurface(32, 16);
  ASSERT_TRUE(renderer::CallVideoSurfaceUpdated(unpresentedRecord, surface, 32, 16));
  ASSERT_TRUE(renderer::CallVideoFrameReady(unpresentedRecord));
  // The announcement has already called setScreenSize; clearing leaves just what the frames ask
  // for.
  renderer.ClearCalls();

  Frames(3);
  auto* image = static_cast<platform::wpf::Image*>(unpresented->Child());
  EXPECT_EQ(image->Source(), nullptr);
  EXPECT_TRUE(renderer.Calls().empty());
  EXPECT_EQ(renderer::RecordWindow(unpresentedRecord), 0);

  // Presented: the next frame makes the image, hands the window over and draws.
  if (GetParam().where != Unpresented::kLoose) {
    // A WPF element can have one parent at a time, so it must leave the holder before the canvas
    // takes it.
    ASSERT_TRUE(holder->Children().Remove(unpresented.get()));
  }
  canvas->Children().Add(unpresented);
  Frame();
  ASSERT_NE(image->Source(), nullptr);
  // No pump is needed for this: while no window has been accepted, the frame does the window
  // update itself.
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 1u);
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(static_cast<platform::wpf::D3DImage*>(image->Source())->BackBuffer(), Address(surface));
  unpresented->Dispose();
}

INSTANTIATE_TEST_SUITE_P(
    Places, DX9ExNoSourceTest,
    ::testing::Values(NoSourceCase{"Loose", Unpresented::kLoose},
                      NoSourceCase{"InAnUnpresentedCanvas", Unpresented::kInAnUnpresentedCanvas},
                      NoSourceCase{"InAWindowNotShown", Unpresented::kInAWindowNotShown}),
    [](const auto& info) { return info.param.name; });

// The platform lets a presentation source scale its two directions differently: the image takes
// each resolution from its own direction. The image element is sized in the surface's pixels,
// and the bytes reported are the surface's.
struct DeviceScaleCase {
  const char* name;
  double scaleX;
  double scaleY;
};
void PrintTo(const DeviceScaleCase& c, std::ostream* os) {
  *os << c.name;
}

class DX9ExDeviceScaleTest : public DX9ExTest,
                             public ::testing::WithParamInterface<DeviceScaleCase> {};

TEST_P(DX9ExDeviceScaleTest, EachResolutionComesFromItsOwnDirection) {
  const DeviceScaleCase& c = GetParam();
  auto source = New<platform::wpf::HwndSource>(320, 240, 1.0);
  // Set ahead of the first tick because the image keeps the resolution it is made with.
  source->GetCompositionTarget()->SetDeviceScale(c.scaleX, c.scaleY);
  auto root = New<platform::wpf::Canvas>();
  source->SetRootVisual(root);
  auto hosted = New<DX9ExVideoControl>();
  root->Children().Add(hosted);
  source->UpdateLayout();
  WindowsVideoControlDetails* hostedRecord =
      Registrations::Find(static_cast<std::uint32_t>(hosted->Handle()));
  ASSERT_TRUE(renderer::CallRegisterRenderParamsChanged(hostedRecord, &renderer));
  Pump();
  IDirect3DSurface9* surface = NewSurface(30, 20);
  ASSERT_TRUE(renderer::CallVideoSurfaceUpdated(hostedRecord, surface, 30, 20));
  // Leaves the tick's attachment as the sole source of the bytes summed below.
  platform::runtime::testing::ClearMemoryPressureCalls();
  platform::wpf::FrameClock::Tick();

  auto* element = static_cast<platform::wpf::Image*>(hosted->Child());
  auto* image = static_cast<platform::wpf::D3DImage*>(element->Source());
  ASSERT_NE(image, nullptr);
  // Scales of 1.5 and 1.25 give 144 and 120, and 1.0 and 1.75 give 96 and 168, so swapped
  // directions would show.
  EXPECT_DOUBLE_EQ(image->DpiX(), c.scaleX * 96);
  EXPECT_DOUBLE_EQ(image->DpiY(), c.scaleY * 96);
  EXPECT_EQ(image->BackBuffer(), Address(surface));
  EXPECT_EQ(image->PixelWidth(), 30);
  EXPECT_EQ(image->PixelHeight(), 20);
  EXPECT_EQ(element->Width(), 30);
  EXPECT_EQ(element->Height(), 20);
  // The device scale does not enter the sum: 30 x 20 pixels at four bytes are 2400.
  EXPECT_EQ(PressureAdded(), 30 * 20 * 4);
  hosted->Dispose();
}

INSTANTIATE_TEST_SUITE_P(Scales, DX9ExDeviceScaleTest,
                         ::testing::Values(DeviceScaleCase{"WiderThanTall", 1.5, 1.25},
                                           DeviceScaleCase{"TallerThanWide", 1.0, 1.75}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DX9ExTest, UnloadedPresenterNeverDrawsAgainAlsoWhenLoadedAgain) {
  Connect();
  canvas->Children().Remove(presenter.get());
  Pump();  // its Unloaded
  // Compared with later as a baseline, since the image may have been locked before the presenter
  // left.
  const auto locksBefore = Image()->GetStats().locks;
  IDirect3DSurface9* surface = NewSurface(8, 8);
  Deliver(surface, 8, 8);
  FrameNotice();
  Frames(2);
  // Being loaded again does not subscribe the presenter to frames again, so the waiting surface
  // and both notices stay undrawn.
  canvas->Children().Add(presenter);
  Pump();  // its Loaded
  ASSERT_TRUE(presenter->IsLoaded());
  FrameNotice();
  Frames(2);

  EXPECT_TRUE(renderer.Calls().empty());
  EXPECT_EQ(Image()->GetStats().locks, locksBefore);
  EXPECT_EQ(Image()->BackBuffer(), 0);
  // The callbacks still run.
  Announce(&renderer);
  EXPECT_EQ(renderer.CallCount(Op::kSetScreenSize), 1u);
}

// Records, when setWindow(0) arrives, what the clean-up has done so far; forwards everything to
// a scriptable renderer.
class CleanUpWatcher final : public IWindowsVideoControl {
 public:
  // Written on the thread that cleans up and read by the test after Dispose has returned or the
  // finalisers have been waited for, which is why it has no lock.
  struct Seen {
    bool called = false;
    bool recordCleared = false;
    bool stillRegistered = false;
    std::thread::id thread;
  };

  // The record is borrowed and clean-up frees it, so it is read just inside setWindow, while it is
  // still registered.
  CleanUpWatcher(ScriptableRenderer& inner, WindowsVideoControlDetails* record, std::uint32_t id)
      : inner_(inner), record_(record), id_(id) {}

  std::int32_t ORVEX_THISCALL setScreenSize(std::uint32_t width, std::uint32_t height) override {
    return inner_.setScreenSize(width, height);
  }
  std::int32_t ORVEX_THISCALL setWindow(ORVEX::WindowsVideoControl::HWND window) override {
    // A null window marks the detaching call of the clean-up; ordinary handovers are passed on
    // without a note.
    if (window == nullptr) {
      using ORVEX::WindowsVideoControl::LoadField;
      seen.called = true;
      seen.recordCleared = LoadField(record_->window) == nullptr &&
                           LoadField(record_->registerRenderParamsChanged) == nullptr &&
                           LoadField(record_->videoSurfaceUpdated) == nullptr &&
                           LoadField(record_->videoFrameReady) == nullptr;
      // Compares the pointer too, so a different record under the same id would not count as still
      // registered.
      seen.stillRegistered = Registrations::Find(id_) == record_;
      seen.thread = std::this_thread::get_id();
    }
    return inner_.setWindow(window);
  }
  std::int32_t ORVEX_THISCALL renderFrame(std::uint32_t width, std::uint32_t height) override {
    return inner_.renderFrame(width, height);
  }
  void ORVEX_CDECL log(std::int32_t level, const char* format, ...) override {
    // Variable arguments cannot be passed on to another variadic function, so the line is
    // formatted here and sent as one string. Text beyond 511 characters is cut, and the inner
    // renderer sees "%s" as the format.
    char line[512];
    va_list args;
    va_start(args, format);
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#endif
    std::vsnprintf(line, sizeof line, format, args);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    va_end(args);
    inner_.log(level, "%s", line);
  }

  Seen seen;

 private:
  ScriptableRenderer& inner_;
  WindowsVideoControlDetails* record_;
  std::uint32_t id_;
};

struct CleanUpCase {
  const char* name;
  // Without a renderer there is nobody to detach the window from, so the clean-up is expected to
  // make no renderer call at all.
  bool withRenderer;
  bool byFinalisation;
};
// Test names show the case, not its bytes (which hold addresses).
void PrintTo(const CleanUpCase& c, std::ostream* os) {
  *os << c.name;
}

class DX9ExCleanUpTest : public DX9ExTest, public ::testing::WithParamInterface<CleanUpCase> {};

TEST_P(DX9ExCleanUpTest, ClearsRecordDetachesWindowDeregistersOnce) {
  // Read now because the presenter may be gone by the time the registrations are searched.
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  CleanUpWatcher watcher(renderer, record, id);
  if (GetParam().withRenderer) {
    Frame();
    // The watcher stands in for the renderer and forwards to it, so calls are still counted there.
    // It is declared in the test body to outlive the clean-up that calls it.
    Announce(&watcher);
    Pump();
    ASSERT_EQ(renderer.CallCount(Op::kSetWindow), 1u);
  }
  renderer.ClearCalls();

  if (GetParam().byFinalisation) {
    // Dropping the reference is not enough: the Rendering subscription keeps the presenter alive
    // until its Unloaded has run.
    canvas->Children().Remove(presenter.get());
    Pump();  // its Unloaded
    presenter = nullptr;
    GC::Collect();
    GC::WaitForPendingFinalizers();
  } else {
    presenter->Dispose();
    // The second call must find nothing left to do; the single removal and the single setWindow(0)
    // below depend on it.
    presenter->Dispose();
  }

  EXPECT_EQ(Registrations::Find(id), nullptr);
  std::size_t removals = 0;
  std::thread::id removedOn;
  for (const auto& call : Registrations::Calls()) {
    if (call.kind == RegistrationKind::kRemove && call.id == id) {
      ++removals;
      removedOn = call.thread;
    }
  }
  EXPECT_EQ(removals, 1u);
  // Finalisation has to remove the record on another thread and Dispose on this one, so one
  // comparison covers both ways.
  EXPECT_EQ(removedOn != std::this_thread::get_id(), GetParam().byFinalisation);

  if (GetParam().withRenderer) {
    const auto windows = renderer.Calls(Op::kSetWindow);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].window, 0);
    EXPECT_TRUE(watcher.seen.recordCleared) << "record cleared before setWindow(0)";
    EXPECT_TRUE(watcher.seen.stillRegistered) << "setWindow(0) before the removal";
    // Detaching the window and removing the record belong to one clean-up, so they must share a
    // thread.
    EXPECT_EQ(watcher.seen.thread, removedOn);
  } else {
    EXPECT_TRUE(renderer.Calls().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, DX9ExCleanUpTest,
                         ::testing::Values(CleanUpCase{"DisposeWithoutRenderer", false, false},
                                           CleanUpCase{"DisposeWithRenderer", true, false},
                                           CleanUpCase{"FinalisedWithoutRenderer", false, true},
                                           CleanUpCase{"FinalisedWithRenderer", true, true}),
                         [](const auto& info) { return info.param.name; });

// Dispose frees the record while the presenter may still be subscribed and have a window update
// queued: neither may touch the record afterwards (ASan shows a use after free).
TEST_F(DX9ExTest, DisposedPresenterDoesNoFrameOrWindowWorkAfterwards) {
  Connect();
  IDirect3DSurface9* surface = NewSurface(8, 8);
  Deliver(surface, 8, 8);
  Announce(&renderer);  // queues updateWindow
  presenter->Dispose();
  renderer.ClearCalls();
  // The update queued before Dispose is still in the dispatcher and still runs; it has to notice
  // the disposal and return.
  EXPECT_EQ(Pump(), 1u);
  Frames(2);
  EXPECT_TRUE(renderer.Calls().empty());
  EXPECT_EQ(Image()->BackBuffer(), 0);
}

struct LifetimeCase {
  const char* name;
  bool closeWindow;  // else: removed from its canvas
  // A queued update refers to the presenter, which makes it one more thing that can keep it alive.
  bool queuedWork;   // an updateWindow queued before the presenter was dropped
};
// Test names show the case, not its bytes (which hold addresses).
void PrintTo(const LifetimeCase& c, std::ostream* os) {
  *os << c.name;
}

class DX9ExLifetimeTest : public DX9ExTest, public ::testing::WithParamInterface<LifetimeCase> {};

TEST_P(DX9ExLifetimeTest, FinalisedOnlyOnceUnloadedAndUnreachable) {
  const auto id = static_cast<std::uint32_t>(presenter->Handle());
  auto collect = [] {
    GC::Collect();
    GC::WaitForPendingFinalizers();
  };

  // Held by its canvas only, then by the frame clock only.
  presenter = nullptr;
  collect();
  EXPECT_NE(Registrations::Find(id), nullptr);
  // Never put into a tree, so it gets no Unloaded and stays subscribed; its registration must
  // survive to the end of the test.
  auto loose = New<DX9ExVideoControl>();
  const auto looseId = static_cast<std::uint32_t>(loose->Handle());
  loose = nullptr;
  collect();
  EXPECT_NE(Registrations::Find(looseId), nullptr) << "subscribed to Rendering: alive";

  // A null renderer is enough, because the callback queues its window update in that case too.
  if (GetParam().queuedWork)
    Announce(nullptr);
  if (GetParam().closeWindow) {
    window->Close();
    window = nullptr;
  } else {
    canvas->Children().Clear();
  }
  // After closing, the canvas still has the presenter as its child, so this reference would keep
  // it reachable.
  canvas = nullptr;
  collect();
  EXPECT_NE(Registrations::Find(id), nullptr) << "its posted Unloaded (and queued work) keep it";
  // The queued window update (Normal) runs before the posted Unloaded (Loaded).
  EXPECT_EQ(Pump(), GetParam().queuedWork ? 2u : 1u);
  // With the queue empty and the subscription ended by Unloaded, nothing refers to the presenter
  // any more and this collection can finalise it.
  collect();
  EXPECT_EQ(Registrations::Find(id), nullptr);
  EXPECT_NE(Registrations::Find(looseId), nullptr);
  // The id may have been removed in an earlier step or not at all; the check above on Find covers
  // that, and this loop adds the thread.
  for (const auto& call : Registrations::Calls())
    if (call.kind == RegistrationKind::kRemove && call.id == id) {
      EXPECT_NE(call.thread, std::this_thread::get_id()) << "on the finaliser thread";
    }
}

INSTANTIATE_TEST_SUITE_P(Roots, DX9ExLifetimeTest,
                         ::testing::Values(LifetimeCase{"RemovedFromCanvas", false, false},
                                           LifetimeCase{"WindowClosed", true, false},
                                           LifetimeCase{"RemovedWithQueuedWork", false, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dx9ex_test

namespace dx9ex_test {
namespace {

// Announced, and taken out of the window before its queued window update and its posted Unloaded
// ran: the frame in between finds no window, so hands none over and sizes nothing, yet draws its
// news; the queued update (Normal) then runs before Unloaded (Loaded) and finds no window either.
TEST_F(DX9ExTest, LeftBeforeItsWindowUpdateRanHandsNoWindowOver) {
  Frame();  // the image; the window's handle goes into the record, with no renderer to tell
  const std::intptr_t windowBefore = RecordWindow();
  EXPECT_EQ(windowBefore, As32BitWindow(window->NativeHandle()));
  Announce(&renderer);
  IDirect3DSurface9* surface = NewSurface(8, 8);
  Deliver(surface, 8, 8);
  FrameNotice();
  // The frame clock drops a subscriber when Unloaded runs, not when the presenter leaves the
  // canvas; this count lets the test see that.
  const auto subscribed = platform::wpf::CompositionTarget::Rendering.Count();
  const double widthBefore = presenter->Width();
  ASSERT_TRUE(canvas->Children().Remove(presenter.get()));
  // Still subscribed, since Unloaded waits in the queue. The image made by the first frame is
  // enough to draw into, although the presenter has no presentation source now.
  Frame();
  EXPECT_EQ(renderer.CallCount(Op::kRenderFrame), 1u);
  EXPECT_EQ(Image()->BackBuffer(), Address(surface));
  EXPECT_EQ(Pump(), 2u);  // the window update, then Unloaded
  EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), subscribed - 1);
  EXPECT_EQ(renderer.CallCount(Op::kSetWindow), 0u);
  // Finding no window leaves the last handle in the record; it is not reset to 0.
  EXPECT_EQ(RecordWindow(), windowBefore);
  // Both readings are NaN, so neither the frame nor the queued update sized the presenter.
  EXPECT_TRUE(std::isnan(widthBefore) && std::isnan(presenter->Width())) << "no updateSize";
  EXPECT_TRUE(renderer.LogLines(4).empty());
}

}  // namespace
}  // namespace dx9ex_test
