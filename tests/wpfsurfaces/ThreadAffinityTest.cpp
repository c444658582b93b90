/*
 * Checks which calls on interface objects are bound to the thread that made them. A Scene builds a
 * small live tree on the test thread, and a table of touches is run against it, first from a
 * short-lived second thread that must be refused and then from the owner. Two further tests cover
 * the members open to any thread and the refusal of objects made elsewhere. The second thread is
 * joined before the test goes on, so the two never use the scene at the same time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <thread>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/PresentationSource.h"
#include "platform/wpf/SystemParameters.h"
#include "platform/wpf/Viewbox.h"
#include "platform/wpf/Window.h"
#include "tests/support/TestSurfaces.h"
#include "tests/wpf/WpfTestElements.h"

namespace {

using namespace wpf_test;
using platform::runtime::InvalidOperationException;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::Canvas;
using platform::wpf::CompositionTarget;
using platform::wpf::D3DImage;
using platform::wpf::D3DResourceType;
using platform::wpf::Duration;
using platform::wpf::EventArgs;
using platform::wpf::EventHandler;
using platform::wpf::HwndSource;
using platform::wpf::Image;
using platform::wpf::Int32Rect;
using platform::wpf::PresentationSource;
using platform::wpf::RoutedEventArgs;
using platform::wpf::RoutedEventHandler;
using platform::wpf::TimeSpan;
using platform::wpf::Viewbox;
using platform::wpf::Window;
using platform::wpf::WindowInteropHelper;

// An element with a frame handler of its own, as a presenter has.
class Ticker : public Canvas {
 public:
  void OnRendering(rt::Object*, const EventArgs&) {}
  void OnLoaded(rt::Object*, const RoutedEventArgs&) {}
  // Kept as members so that the same handler can be added in one place and removed in another. The
  // body does nothing, since the tests look at access to the event and not at a call.
  EventHandler rendering = EventHandler::Bind<&Ticker::OnRendering>(this);
  RoutedEventHandler loaded = RoutedEventHandler::Bind<&Ticker::OnLoaded>(this);
};

// Made on the test thread, which owns it: a shown window holding a canvas, a viewbox and an image
// whose source is a locked D3DImage with a back buffer; a presented root that is not a Window.
struct Scene {
  Scene() {
    window->SetContent(canvas);
    canvas->Children().Add(viewbox);
    viewbox->SetChild(image);
    image->SetSource(d3dImage);
    window->Show();
    // The lock stays held after construction: the owner's run of Unlock, SetBackBuffer and
    // AddDirtyRect would otherwise throw the same exception as a wrong thread.
    d3dImage->Lock();
    d3dImage->SetBackBuffer(D3DResourceType::IDirect3DSurface9,
                            reinterpret_cast<std::intptr_t>(surface), true);
    source->SetRootVisual(ticker);
    // Run before the handler is added, so OnLoaded is not called for this Loaded. It also leaves
    // the queue empty, which the count of processed work in FreeThreadedMembersServeAnyThread
    // relies on.
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();  // the posted Loaded
    ticker->Loaded.Add(ticker->loaded);
  }
  ~Scene() {
    // Rendering is a static event and would keep a handler bound to this scene's ticker after the
    // scene is gone. The call is made for each scene, whether or not its touch added the handler.
    CompositionTarget::Rendering.Remove(ticker->rendering);
    // The count depends on the touch: the owner's Lock leaves 2, its Unlock leaves 0, and most
    // others leave 1.
    while (d3dImage->LockCount() > 0)
      d3dImage->Unlock();
    window->Close();
    platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();  // the posted Unloaded
    // Gives back the reference from CreateSurface; the image took one of its own in SetBackBuffer.
    surface->Release();
  }

  Ref<Window> window = New<Window>();
  Ref<Canvas> canvas = New<Canvas>();
  Ref<Viewbox> viewbox = New<Viewbox>();
  Ref<Image> image = New<Image>();
  Ref<D3DImage> d3dImage = New<D3DImage>(96.0, 96.0);
  Ref<HwndSource> source = New<HwndSource>(200, 100, 1.5);
  Ref<Ticker> ticker = New<Ticker>();
  IDirect3DSurface9* surface = test_surfaces::CreateSurface(8, 4);
};

struct TouchCase {
  const char* name;
  // Called twice on the same scene, so it must not depend on having run before.
  std::function<void(Scene&)> touch;
  friend void PrintTo(const TouchCase& c, std::ostream* out) { *out << c.name; }
};

// Runs `touch` on a thread of its own and tells how it ended.
enum class Outcome { kReturned, kWrongThread, kOtherException };
// The exception has to be caught inside the thread, because one that leaves a thread's function
// ends the process. The join makes the write to `outcome` visible here without a lock.
Outcome TouchFromAnotherThread(const std::function<void()>& touch) {
  Outcome outcome = Outcome::kReturned;
  std::thread([&] {
    try {
      touch();
    } catch (const InvalidOperationException&) {
      // The type alone does not prove a thread check, as an Unlock too many throws it as well; the
      // owner's run of the same touch rules that out.
      outcome = Outcome::kWrongThread;
    } catch (...) {
      outcome = Outcome::kOtherException;
    }
  }).join();
  return outcome;
}

// The table's suite is registered as Touches/ThreadAffinityTest, so the plain TESTs below can use
// the bare name without this fixture.
class ThreadAffinityTest : public ::testing::TestWithParam<TouchCase> {};

// Another thread's touch throws InvalidOperationException and changes nothing; the same touch on
// the owning thread is fine, so the case measures the thread and nothing else.
TEST_P(ThreadAffinityTest, AnotherThreadIsRefusedTheOwnerIsServed) {
  // A scene for each case, because touches such as Close or Unlock change it.
  Scene scene;
  // The refused run comes first, so that the owner then meets the scene as it was built.
  EXPECT_EQ(TouchFromAnotherThread([&] { GetParam().touch(scene); }), Outcome::kWrongThread);
  EXPECT_NO_THROW(GetParam().touch(scene));
}

// Each touch must succeed for the owner on a new Scene, so a new entry may need its precondition
// set up there, as LoadedRemove finds the handler that the constructor added. Results are dropped:
// only whether the call throws counts.
const TouchCase kTouches[] = {
    {"ElementWidth", [](Scene& s) { s.canvas->Width(); }},
    {"ElementSetHeight", [](Scene& s) { s.canvas->SetHeight(10); }},
    {"ElementActualWidth", [](Scene& s) { s.viewbox->ActualWidth(); }},
    {"ElementParent", [](Scene& s) { s.image->Parent(); }},
    {"ElementIsLoaded", [](Scene& s) { s.image->IsLoaded(); }},
    {"ElementBounds", [](Scene& s) { s.image->Bounds(); }},
    {"LoadedAdd", [](Scene& s) { s.canvas->Loaded.Add(s.ticker->loaded); }},
    {"LoadedRemove", [](Scene& s) { s.ticker->Loaded.Remove(s.ticker->loaded); }},
    {"UnloadedCount", [](Scene& s) { s.canvas->Unloaded.Count(); }},
    {"SizeChangedContains",
     [](Scene& s) { s.canvas->SizeChanged.Contains(platform::wpf::SizeChangedEventHandler{}); }},
    {"PanelChildren", [](Scene& s) { s.canvas->Children(); }},
    {"CanvasSetLeft", [](Scene& s) { Canvas::SetLeft(s.viewbox.get(), 5); }},
    {"ViewboxChild", [](Scene& s) { s.viewbox->Child(); }},
    {"ImageSource", [](Scene& s) { s.image->Source(); }},
    {"ImageSetSource", [](Scene& s) { s.image->SetSource(s.d3dImage); }},
    {"WindowContent", [](Scene& s) { s.window->Content(); }},
    {"WindowShow", [](Scene& s) { s.window->Show(); }},
    {"WindowClose", [](Scene& s) { s.window->Close(); }},
    {"WindowNativeHandle", [](Scene& s) { s.window->NativeHandle(); }},
    {"WindowSetDeviceScale", [](Scene& s) { s.window->SetDeviceScale(1.25); }},
    {"WindowUpdateLayout", [](Scene& s) { s.window->UpdateLayout(); }},
    {"GetWindow", [](Scene& s) { Window::GetWindow(s.image.get()); }},
    {"InteropHandle", [](Scene& s) { WindowInteropHelper(s.window.get()).Handle(); }},
    {"FromVisual", [](Scene& s) { PresentationSource::FromVisual(s.image.get()); }},
    {"TransformToDevice", [](Scene& s) { s.window->GetCompositionTarget()->TransformToDevice(); }},
    {"HwndSourceRootVisual", [](Scene& s) { s.source->RootVisual(); }},
    {"HwndSourceCompositionTarget", [](Scene& s) { s.source->GetCompositionTarget(); }},
    {"HwndSourceSetSize", [](Scene& s) { s.source->SetSize(300, 150); }},
    {"HwndSourceUpdateLayout", [](Scene& s) { s.source->UpdateLayout(); }},
    {"D3DImageLock", [](Scene& s) { s.d3dImage->Lock(); }},
    {"D3DImageTryLock", [](Scene& s) { s.d3dImage->TryLock(Duration(TimeSpan(0))); }},
    {"D3DImageUnlock", [](Scene& s) { s.d3dImage->Unlock(); }},
    {"D3DImageSetBackBuffer",
     [](Scene& s) {
       s.d3dImage->SetBackBuffer(D3DResourceType::IDirect3DSurface9,
                                 reinterpret_cast<std::intptr_t>(s.surface), true);
     }},
    {"D3DImageAddDirtyRect",
     [](Scene& s) {
       // Exactly the 8 x 4 surface; a larger rectangle would throw for the owner too.
       s.d3dImage->AddDirtyRect(Int32Rect{0, 0, 8, 4});
     }},
    {"D3DImagePixelWidth", [](Scene& s) { s.d3dImage->PixelWidth(); }},
    {"D3DImageWidth", [](Scene& s) { s.d3dImage->Width(); }},
    {"RenderingAddOfAnElementsHandler",
     [](Scene& s) { CompositionTarget::Rendering.Add(s.ticker->rendering); }},
    {"RenderingRemoveOfAnElementsHandler",
     [](Scene& s) { CompositionTarget::Rendering.Remove(s.ticker->rendering); }},
    {"DispatcherProcessQueue", [](Scene& s) { s.canvas->GetDispatcher().ProcessQueue(); }},
};

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Touches, ThreadAffinityTest, ::testing::ValuesIn(kTouches),
                         [](const auto& info) { return info.param.name; });

// What the platform lets any thread do: reach an object's dispatcher, queue work on it and ask
// whether it may touch the object; read the system parameters; and, as the render thread does,
// hold a D3DImage for a copy and read its front buffer.
TEST(ThreadAffinityTest, FreeThreadedMembersServeAnyThread) {
  Scene scene;
  // HoldForCopy waits for the last Unlock. With the constructor's lock still held, the second
  // thread would wait for this one while this one waits in join.
  scene.d3dImage->Unlock();
  int queued = 0;
  // Work is bound to a pointer to this local, so the queue must be run before the test returns.
  struct Counter {
    int* n;
    void Run() { ++*n; }
  } counter{&queued};
  bool sawNoAccess = false;
  EXPECT_EQ(TouchFromAnotherThread([&] {
              platform::wpf::Dispatcher& dispatcher = scene.image->GetDispatcher();
              sawNoAccess = !dispatcher.CheckAccess() && !scene.image->CheckAccess() &&
                            !scene.d3dImage->CheckAccess();
              // Only queues the work; Run is called on the owning thread by ProcessQueue below, so
              // `queued` is not written from the second thread.
              dispatcher.BeginInvoke(
                  platform::wpf::DispatcherPriority::Normal,
                  platform::wpf::Dispatcher::Work::Bind<&Counter::Run>(&counter));
              platform::wpf::SystemParameters::VirtualScreenWidth();
              platform::wpf::SystemParameters::VirtualScreenHeight();
              scene.d3dImage->HoldForCopy();
              scene.d3dImage->ReleaseCopy();
              scene.d3dImage->CopyFrontBuffer();
            }),
            Outcome::kReturned);
  EXPECT_TRUE(sawNoAccess);
  EXPECT_TRUE(scene.image->CheckAccess());
  // Exactly 1, since the constructor had emptied the queue and the second thread posted one item.
  EXPECT_EQ(scene.image->GetDispatcher().ProcessQueue(), 1u);
  EXPECT_EQ(queued, 1);
}

// A tree lives on one thread: an element or an image source made on another thread cannot join
// it, and the tree is unchanged afterwards.
TEST(ThreadAffinityTest, ObjectsMadeOnAnotherThreadCannotJoinTheTree) {
  Scene scene;
  Ref<Canvas> foreignElement;
  Ref<D3DImage> foreignImage;
  // Both are made inside the thread, as the thread that creates an object owns it. They stay
  // foreign after it has ended, and the calls below come from the tree's own thread, so the
  // refusal concerns the object and not the caller.
  std::thread([&] {
    foreignElement = New<Canvas>();
    foreignImage = New<D3DImage>(96.0, 96.0);
  }).join();

  EXPECT_THROW(scene.canvas->Children().Add(foreignElement), InvalidOperationException);
  // The one child is the viewbox from the Scene.
  EXPECT_EQ(scene.canvas->Children().Count(), 1u);
  EXPECT_THROW(scene.image->SetSource(foreignImage), InvalidOperationException);
  EXPECT_EQ(scene.image->Source(), scene.d3dImage.get());
  // A new, empty viewbox, so that a child already in place cannot be the reason for the exception.
  auto viewbox = New<Viewbox>();
  EXPECT_THROW(viewbox->SetChild(foreignElement), InvalidOperationException);
  EXPECT_EQ(viewbox->Child(), nullptr);
}

}  // namespace
