#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/PresentationSource.h"
#include "platform/wpf/Viewbox.h"
#include "platform/wpf/Window.h"
#include "tests/wpf/WpfTestElements.h"

namespace {

using namespace wpf_test;
using platform::runtime::New;
using platform::runtime::Object;
using platform::runtime::Ref;
using platform::wpf::Canvas;
using platform::wpf::FrameworkElement;
using platform::wpf::HwndSource;
using platform::wpf::Image;
using platform::wpf::RoutedEventArgs;
using platform::wpf::RoutedEventHandler;
using platform::wpf::Viewbox;
using platform::wpf::Window;
using Lines = std::vector<std::string>;

// window -> canvas -> [leaf, viewbox -> image]
struct Tree {
  Tree() {
    canvas->Children().Add(leaf);
    viewbox->SetChild(image);
    canvas->Children().Add(viewbox);
  }
  void WatchAll(EventLog& log) {
    log.Watch(*canvas, "canvas");
    log.Watch(*leaf, "leaf");
    log.Watch(*viewbox, "viewbox");
    log.Watch(*image, "image");
  }
  Ref<Canvas> canvas = New<Canvas>();
  Ref<Canvas> leaf = New<Canvas>();
  Ref<Viewbox> viewbox = New<Viewbox>();
  Ref<Image> image = New<Image>();
};

Lines Only(const char* kind, const Lines& lines) {
  Lines out;
  for (const auto& l : lines)
    if (l.rfind(kind, 0) == 0)
      out.push_back(l);
  return out;
}

TEST(LoadedTest, LoadedAndUnloadedReachTheWholeSubtreeEachTimeItJoinsOrLeaves) {
  Ref<Canvas> root = New<Canvas>();
  Ref<Window> window = New<Window>();
  window->SetContent(root);
  Tree tree;
  root->Children().Add(tree.canvas);
  EventLog log;
  tree.WatchAll(log);

  // An unshown window loads nothing, even after layout.
  window->UpdateLayout();
  EXPECT_TRUE(log.Take().empty());
  EXPECT_FALSE(tree.image->IsLoaded());

  window->Show();
  EXPECT_EQ(Only("Loaded", log.Take()),
            (Lines{"Loaded:canvas", "Loaded:leaf", "Loaded:viewbox", "Loaded:image"}));
  EXPECT_TRUE(window->IsLoaded());

  for (int cycle = 0; cycle < 3; ++cycle) {
    // Leaving: Unloaded at once, on every element.
    if (cycle == 1) {
      root->Children().Clear();
    } else {
      ASSERT_TRUE(root->Children().Remove(tree.canvas.get()));
    }
    EXPECT_EQ(log.Take(),
              (Lines{"Unloaded:canvas", "Unloaded:leaf", "Unloaded:viewbox", "Unloaded:image"}));
    EXPECT_FALSE(tree.leaf->IsLoaded());

    // Joining: Loaded at the next layout pass, not before.
    root->Children().Add(tree.canvas);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_FALSE(window->IsLayoutValid());
    window->UpdateLayout();
    EXPECT_EQ(Only("Loaded", log.Take()),
              (Lines{"Loaded:canvas", "Loaded:leaf", "Loaded:viewbox", "Loaded:image"}));
  }
  window->Close();
}

TEST(LoadedTest, EveryWayOfLeavingUnloads) {
  struct Case {
    const char* name;
    void (*leave)(Window& window, HwndSource& source, Tree& tree);
    bool inWindow;
  };
  const Case cases[] = {
      {"window content replaced",
       [](Window& w, HwndSource&, Tree&) { w.SetContent(New<Canvas>()); }, true},
      {"window closed", [](Window& w, HwndSource&, Tree&) { w.Close(); }, true},
      {"viewbox child replaced",
       [](Window&, HwndSource&, Tree& t) { t.viewbox->SetChild(New<Canvas>()); }, true},
      {"root visual replaced",
       [](Window&, HwndSource& s, Tree&) { s.SetRootVisual(New<Canvas>()); }, false},
      {"root visual removed", [](Window&, HwndSource& s, Tree&) { s.SetRootVisual(nullptr); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    Ref<Window> window = New<Window>();
    Ref<HwndSource> source = New<HwndSource>(320.0, 240.0, 1.0);
    if (c.inWindow) {
      window->SetContent(tree.canvas);
      window->Show();
    } else {
      source->SetRootVisual(tree.canvas);
    }
    ASSERT_TRUE(tree.image->IsLoaded());
    EventLog log;
    tree.WatchAll(log);
    c.leave(*window, *source, tree);
    const Lines unloaded = log.Take();
    EXPECT_NE(std::find(unloaded.begin(), unloaded.end(), "Unloaded:image"), unloaded.end());
    EXPECT_FALSE(tree.image->IsLoaded());
    EXPECT_EQ(platform::wpf::PresentationSource::FromVisual(tree.image.get()), nullptr);
    window->Close();
  }
}

// Appends a child in its Loaded handler, as the video host appends its presenter.
class AppendingHost : public Canvas {
 public:
  AppendingHost() { Loaded.Add(RoutedEventHandler::Bind<&AppendingHost::OnLoaded>(this)); }
  Ref<Canvas> added;
  double addedWidthAtItsLoaded = -1;

 private:
  void OnLoaded(Object*, const RoutedEventArgs&) {
    if (added)
      return;
    added = New<Canvas>();
    added->SetWidth(25);
    added->Loaded.Add(RoutedEventHandler::Bind<&AppendingHost::OnAddedLoaded>(this));
    Children().Add(added);
  }
  void OnAddedLoaded(Object*, const RoutedEventArgs&) {
    addedWidthAtItsLoaded = added->ActualWidth();
  }
};

TEST(LoadedTest, ChildAddedInLoadedHandlerIsLaidOutLoadedAndLaterUnloaded) {
  Ref<AppendingHost> host = New<AppendingHost>();
  Ref<Window> window = New<Window>();
  window->SetContent(host);
  window->Show();  // one layout pass, with the rounds its handlers cause
  ASSERT_TRUE(host->added);
  EXPECT_TRUE(host->added->IsLoaded());
  EXPECT_EQ(host->addedWidthAtItsLoaded, 25);  // laid out before its Loaded
  EXPECT_TRUE(window->IsLayoutValid());

  EventLog log;
  log.Watch(*host->added, "added");
  window->Close();
  EXPECT_EQ(log.Take(), Lines{"Unloaded:added"});
  EXPECT_FALSE(host->added->IsLoaded());
}

// Removes its own handler instance on the first Unloaded, as the presenters do.
class UnloadOnce {
 public:
  void OnUnloaded(Object* sender, const RoutedEventArgs&) {
    ++calls;
    static_cast<FrameworkElement*>(sender)->Unloaded.Remove(handler);
  }
  RoutedEventHandler handler = RoutedEventHandler::Bind<&UnloadOnce::OnUnloaded>(this);
  int calls = 0;
};

TEST(LoadedTest, HandlerRemovedByItsInstanceIsNotCalledAgain) {
  Ref<Canvas> root = New<Canvas>();
  Ref<HwndSource> source = New<HwndSource>(100.0, 100.0, 1.0);
  source->SetRootVisual(root);
  Ref<Canvas> element = New<Canvas>();
  UnloadOnce once;
  UnloadOnce other;  // a handler of the same method on another object stays
  element->Unloaded.Add(once.handler);
  element->Unloaded.Add(other.handler);
  EXPECT_FALSE(element->Unloaded.Remove(UnloadOnce().handler));

  for (int i = 0; i < 2; ++i) {
    root->Children().Add(element);
    source->UpdateLayout();
    root->Children().Remove(element.get());
  }
  EXPECT_EQ(once.calls, 1);
  EXPECT_EQ(other.calls, 1);  // it removed itself too, independently
  EXPECT_EQ(element->Unloaded.Count(), 0u);
}

}  // namespace
