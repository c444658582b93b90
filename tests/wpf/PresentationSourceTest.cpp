/*
 * Checks which presentation source and which window an element reports while its tree is shown,
 * unshown, hosted by an HwndSource, detached or closed, and what a source passes on to its
 * content. The two lookups answer different questions: FromVisual needs a live presentation, while
 * GetWindow needs only a window at the top of the tree. Further tests follow the device scale into
 * the composition target, the native handle through show, recreation and close, and the window's
 * lifetime under the collector. Steps out of order, such as showing a closed window or giving a
 * root a second host, are expected to throw InvalidOperationException.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/PresentationSource.h"
#include "platform/wpf/Viewbox.h"
#include "platform/wpf/Window.h"
#include "tests/wpf/WpfTestElements.h"

namespace {

using namespace wpf_test;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::Canvas;
using platform::wpf::HwndSource;
using platform::wpf::PresentationSource;
using platform::wpf::Viewbox;
using platform::wpf::Window;
using platform::wpf::WindowInteropHelper;

// A leaf two levels below its root: root canvas -> viewbox -> leaf.
struct Branch {
  // Places the leaf under two different kinds of parent, so a lookup from it has to climb through
  // both a viewbox and a panel.
  Branch() {
    viewbox->SetChild(leaf);
    root->Children().Add(viewbox);
  }
  Ref<Canvas> root = New<Canvas>();
  Ref<Viewbox> viewbox = New<Viewbox>();
  Ref<Canvas> leaf = New<Canvas>();
};

TEST(PresentationSourceTest, FromVisualAndGetWindowForEachKindOfRoot) {
  Branch shown, unshown, hosted, detached;
  Ref<Window> shownWindow = New<Window>();
  shownWindow->SetContent(shown.root);
  shownWindow->Show();
  Ref<Window> unshownWindow = New<Window>();
  unshownWindow->SetContent(unshown.root);
  Ref<HwndSource> source = New<HwndSource>(320.0, 200.0, 1.0);
  source->SetRootVisual(hosted.root);

  // A window is itself the presentation source of its content, so both lookups return the same
  // object.
  EXPECT_EQ(PresentationSource::FromVisual(shown.leaf.get()), shownWindow.get());
  EXPECT_EQ(Window::GetWindow(shown.leaf.get()), shownWindow.get());
  EXPECT_EQ(Window::GetWindow(shownWindow.get()), shownWindow.get());

  // Before Show there is no presentation yet, but the window is already the top of the tree.
  EXPECT_EQ(PresentationSource::FromVisual(unshown.leaf.get()), nullptr);
  EXPECT_EQ(Window::GetWindow(unshown.leaf.get()), unshownWindow.get());

  EXPECT_EQ(PresentationSource::FromVisual(hosted.leaf.get()), source.get());
  // An HwndSource is a source without being a window, so content hosted by it has no window to
  // report.
  EXPECT_EQ(Window::GetWindow(hosted.leaf.get()), nullptr);
  EXPECT_EQ(source->RootVisual(), hosted.root.get());

  EXPECT_EQ(PresentationSource::FromVisual(detached.leaf.get()), nullptr);
  EXPECT_EQ(Window::GetWindow(detached.leaf.get()), nullptr);
  EXPECT_EQ(PresentationSource::FromVisual(nullptr), nullptr);
  EXPECT_EQ(Window::GetWindow(nullptr), nullptr);

  // Leaving a tree takes the source and the window away; closing takes the source only.
  shown.viewbox->SetChild(nullptr);
  EXPECT_EQ(PresentationSource::FromVisual(shown.leaf.get()), nullptr);
  EXPECT_EQ(Window::GetWindow(shown.leaf.get()), nullptr);
  shownWindow->Close();
  EXPECT_EQ(PresentationSource::FromVisual(shown.viewbox.get()), nullptr);
  // The viewbox is still part of the closed window's content, and the tree above it is what
  // GetWindow goes by.
  EXPECT_EQ(Window::GetWindow(shown.viewbox.get()), shownWindow.get());
  EXPECT_EQ(shownWindow->GetCompositionTarget(), nullptr);
}

// The platform's transform to device pixels may scale the two directions differently.
TEST(PresentationSourceTest, CompositionTargetScalesEachDirectionOnItsOwn) {
  Ref<HwndSource> source = New<HwndSource>(320.0, 200.0, 1.25);
  platform::wpf::CompositionTarget* target = source->GetCompositionTarget();
  target->SetDeviceScale(1.5, 2.0);
  // M11 scales x and M22 scales y: with 1.5 and 2.0, a square of 100 by 100 units covers 150 by
  // 200 device pixels. M12 and M21 stay 0 because there is no rotation or skew.
  EXPECT_EQ(target->TransformToDevice().M11, 1.5);
  EXPECT_EQ(target->TransformToDevice().M22, 2.0);
  EXPECT_EQ(target->TransformToDevice().M12, 0.0);
  EXPECT_EQ(target->TransformToDevice().M21, 0.0);
  // The overload with one argument sets both directions.
  target->SetDeviceScale(1.75);
  EXPECT_EQ(target->TransformToDevice().M11, 1.75);
  EXPECT_EQ(target->TransformToDevice().M22, 1.75);
}

// A shown window's native window may be recreated: the window gets a new handle and keeps its
// tree and presentation. A window with no native window has none to recreate.
TEST(PresentationSourceTest, RecreatedNativeWindowGivesTheWindowANewHandle) {
  Branch shown;
  Ref<Window> window = New<Window>();
  window->SetContent(shown.root);
  EXPECT_THROW(platform::wpf::testing::RecreateNativeWindow(*window),
               platform::runtime::InvalidOperationException);
  window->Show();
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();  // the posted Loaded
  // Read before the recreation, since afterwards the window reports only its new handle.
  const std::intptr_t first = WindowInteropHelper(window.get()).Handle();
  platform::wpf::testing::RecreateNativeWindow(*window);
  const std::intptr_t second = WindowInteropHelper(window.get()).Handle();
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(PresentationSource::FromVisual(shown.leaf.get()), window.get());
  EXPECT_TRUE(shown.leaf->IsLoaded());
  window->Close();
  // Closing takes the native window away, so the state is again the one before Show.
  EXPECT_THROW(platform::wpf::testing::RecreateNativeWindow(*window),
               platform::runtime::InvalidOperationException);
}

TEST(PresentationSourceTest, HwndSourceRootGetsItsSizeAndItsDeviceScale) {
  Ref<HwndSource> source = New<HwndSource>(320.0, 200.0, 2.0);
  Ref<Canvas> root = New<Canvas>();
  source->SetRootVisual(root);
  // Setting the root visual lays it out at once, with no UpdateLayout call. The size is in layout
  // units: a device scale of 2.0 leaves the root 320 wide rather than 160.
  EXPECT_EQ(root->ActualWidth(), 320);
  EXPECT_EQ(root->ActualHeight(), 200);
  EXPECT_EQ(source->GetCompositionTarget()->TransformToDevice().M11, 2.0);
  EXPECT_EQ(source->GetCompositionTarget()->TransformToDevice().M22, 2.0);
  source->SetSize(100, 50);
  // The new size is read only after a layout pass has given it to the root.
  source->UpdateLayout();
  EXPECT_EQ(root->ActualWidth(), 100);

  // A root can be shown in one place only.
  Ref<Window> window = New<Window>();
  // The root still belongs to the source above, so neither a window nor a second source may take
  // it.
  EXPECT_THROW(window->SetContent(root), platform::runtime::InvalidOperationException);
  EXPECT_THROW(New<HwndSource>(1.0, 1.0, 1.0)->SetRootVisual(root),
               platform::runtime::InvalidOperationException);
  // A window can't be placed under a source either.
  EXPECT_THROW(source->SetRootVisual(window), platform::runtime::InvalidOperationException);
}

TEST(PresentationSourceTest, WindowDeviceScaleReachesItsCompositionTarget) {
  Ref<Window> window = New<Window>();
  // Set before the window is shown, so the window has to keep the value and hand it to its
  // composition target later.
  window->SetDeviceScale(1.5);
  window->Show();
  Ref<Canvas> content = New<Canvas>();
  window->SetContent(content);
  PresentationSource* source = PresentationSource::FromVisual(content.get());
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->GetCompositionTarget(), nullptr);
  EXPECT_EQ(source->GetCompositionTarget()->TransformToDevice().M11, 1.5);
  EXPECT_EQ(source->GetCompositionTarget()->TransformToDevice().M22, 1.5);
  window->SetDeviceScale(1.25);  // moved to another monitor
  // Read through the source pointer obtained earlier: a change of scale reaches the presentation
  // already in use, without setting the content again.
  EXPECT_EQ(source->GetCompositionTarget()->TransformToDevice().M11, 1.25);
  window->Close();
}

// Handles are not small numbers: code that keeps one as 32 bits must truncate it and sign-extend,
// and the low 32 bits alone still tell the windows apart.
TEST(PresentationSourceTest, HandleIsZeroUntilShownUniqueWhileShownAndZeroAfterClose) {
  std::set<std::intptr_t> handles;
  std::set<std::uint32_t> lowHalves;
  bool topBitSet = false;
  bool topBitClear = false;
  Ref<Window> windows[3] = {New<Window>(), New<Window>(), New<Window>()};
  for (auto& w : windows) {
    EXPECT_EQ(WindowInteropHelper(w.get()).Handle(), 0);
    w->Show();
    const std::intptr_t h = WindowInteropHelper(w.get()).Handle();
    EXPECT_NE(h, 0);
    // The conversion keeps the value modulo 2^32. A handle of 0x1'8000'0010 becomes 0x8000'0010,
    // whose top bit is set, so sign-extending it gives 0xFFFF'FFFF'8000'0010 and not the original
    // handle.
    const auto low = static_cast<std::uint32_t>(h);
    ((low & 0x8000'0000u) != 0 ? topBitSet : topBitClear) = true;
    // Applies only where a handle is wider than 32 bits. The comparison is unsigned, so a handle
    // with its highest bit set counts as large and not as negative.
    if constexpr (sizeof(std::intptr_t) > 4) {
      EXPECT_GT(static_cast<std::uintptr_t>(h), std::uintptr_t{0xFFFF'FFFFu}) << "above 2^32";
    }
    handles.insert(h);
    lowHalves.insert(low);
  }
  EXPECT_EQ(handles.size(), 3u);
  // Three different low halves mean that no two handles differ only in their upper bits.
  EXPECT_EQ(lowHalves.size(), 3u);
#if !defined(_WIN32)
  // Our own handles take both forms; real ones are whatever Windows gives.
  EXPECT_TRUE(topBitSet);
  EXPECT_TRUE(topBitClear);
#endif
  EXPECT_THROW(WindowInteropHelper(nullptr), platform::runtime::ArgumentNullException);

  windows[0]->Show();  // showing again changes nothing
  // The second Show kept the existing native window, so the handle is one of those collected
  // above.
  EXPECT_TRUE(handles.count(windows[0]->NativeHandle()));
  for (auto& w : windows)
    w->Close();
  EXPECT_EQ(WindowInteropHelper(windows[0].get()).Handle(), 0);
  EXPECT_THROW(windows[0]->Show(), platform::runtime::InvalidOperationException);
}

TEST(PresentationSourceTest, ShownWindowStaysAliveUntilClosed) {
  std::atomic<int> destroyed{0};
  // A raw pointer, so it does not keep the window alive. It may be used after the inner scope only
  // because a shown window is held until it closes.
  Window* window = nullptr;
  {
    Ref<Tracked<Window>> w = New<Tracked<Window>>(destroyed);
    w->Show();
    window = w.get();
  }
  CollectAll();
  EXPECT_EQ(destroyed, 0);
  window->Close();
  CollectAll();
  EXPECT_EQ(destroyed, 0) << "its posted Unloaded keeps it";
  // Runs the posted broadcast, after which nothing holds the window and the next collection can
  // reclaim it.
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  CollectAll();
  EXPECT_EQ(destroyed, 1);

  // A window never shown goes with its last reference.
  New<Tracked<Window>>(destroyed);
  CollectAll();
  // One for the closed window and one for the window never shown, which needed no turn because
  // nothing was posted for it.
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
