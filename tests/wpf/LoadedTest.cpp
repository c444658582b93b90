/*
 * Puts small element trees into windows and HwndSource roots, takes them out again, and checks in
 * which dispatcher turn Loaded and Unloaded are raised. The usual course is to change the tree,
 * see from the log that neither event came inside the call, run Pump, and read the log again. Take
 * empties the log, so each expectation sees only the lines since the previous one. IsLoaded
 * follows the events, while PresentationSource::FromVisual follows the tree, so the two may
 * disagree between a change and its turn. Each test runs a last turn after its final change, so
 * that no posted work is left for the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wpf/Dispatcher.h"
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
  // Builds the tree detached: nothing here has a window or source above it until a test attaches
  // canvas. Leaf goes in before viewbox, and the expected event lines follow this parent-first,
  // child-by-child order.
  Tree() {
    canvas->Children().Add(leaf);
    viewbox->SetChild(image);
    canvas->Children().Add(viewbox);
  }
  // The handlers stay bound to the log, so the log must live through the last turn that can raise
  // an event on these elements.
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

// Keeps the lines that start with kind; rfind with position 0 can match only at index 0.
// Only("Loaded", {"SizeChanged:leaf", "Loaded:leaf"}) gives {"Loaded:leaf"}. Tests use it where a
// layout pass may have added SizeChanged lines.
Lines Only(const char* kind, const Lines& lines) {
  Lines out;
  for (const auto& l : lines)
    if (l.rfind(kind, 0) == 0)
      out.push_back(l);
  return out;
}

// Runs one turn and returns how many work items ran. Work posted during the turn waits for the
// next call, which the test with AppendingHost depends on.
std::size_t Pump() {
  return platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
}

TEST(LoadedTest, LoadedAndUnloadedAreRaisedByADispatcherTurnAfterTheChange) {
  Ref<Canvas> root = New<Canvas>();
  Ref<Window> window = New<Window>();
  window->SetContent(root);
  Tree tree;
  root->Children().Add(tree.canvas);
  EventLog log;
  tree.WatchAll(log);

  // An unshown window loads nothing, even after layout and a turn.
  window->UpdateLayout();
  Pump();
  EXPECT_TRUE(log.Take().empty());
  EXPECT_FALSE(tree.image->IsLoaded());

  // Shown: laid out at once, loaded only by the posted broadcast.
  window->Show();
  // Show has already run layout, so the log may hold SizeChanged lines; this Take also drains
  // them, which lets the next one compare the whole log.
  EXPECT_TRUE(Only("Loaded", log.Take()).empty());
  EXPECT_FALSE(window->IsLoaded());
  // One work item serves the whole tree: the four Loaded lines below come from a single broadcast,
  // not from one post for each element.
  EXPECT_EQ(Pump(), 1u);
  EXPECT_EQ(log.Take(), (Lines{"Loaded:canvas", "Loaded:leaf", "Loaded:viewbox", "Loaded:image"}));
  EXPECT_TRUE(window->IsLoaded());

  // Cycles 0 and 2 leave through Remove and cycle 1 through Clear. Each cycle ends with the tree
  // loaded again, which is the state the next one starts from.
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    // Leaving: nothing inside Remove or Clear; Unloaded on every element at the next turn, while
    // the element is already out of the presentation.
    if (cycle == 1) {
      root->Children().Clear();
    } else {
      ASSERT_TRUE(root->Children().Remove(tree.canvas.get()));
    }
    EXPECT_TRUE(log.Take().empty());
    // Between the change and the turn the element still counts as loaded although it has no
    // presentation source any more.
    EXPECT_TRUE(tree.leaf->IsLoaded());
    EXPECT_EQ(platform::wpf::PresentationSource::FromVisual(tree.leaf.get()), nullptr);
    EXPECT_EQ(Pump(), 1u);
    EXPECT_EQ(log.Take(),
              (Lines{"Unloaded:canvas", "Unloaded:leaf", "Unloaded:viewbox", "Unloaded:image"}));
    EXPECT_FALSE(tree.leaf->IsLoaded());

    // Joining: nothing inside Add, nor inside a layout pass; Loaded at the next turn.
    root->Children().Add(tree.canvas);
    window->UpdateLayout();
    EXPECT_TRUE(Only("Loaded", log.Take()).empty());
    EXPECT_EQ(Pump(), 1u);
    EXPECT_EQ(log.Take(),
              (Lines{"Loaded:canvas", "Loaded:leaf", "Loaded:viewbox", "Loaded:image"}));
  }
  window->Close();
  EXPECT_TRUE(log.Take().empty());
  Pump();
  // The last cycle left the tree loaded, so closing owes one Unloaded to each of the four watched
  // elements.
  EXPECT_EQ(Only("Unloaded", log.Take()).size(), 4u);
}

// Each row gets a fresh tree, loaded either in a window or under an HwndSource, and then makes one
// kind of change that takes the image out of its presentation.
TEST(LoadedTest, EveryWayOfLeavingPostsUnloaded) {
  struct Case {
    const char* name;
    // Takes both hosts so that one signature fits every row; the lambdas capture nothing and
    // therefore convert to a plain function pointer.
    void (*leave)(Window& window, HwndSource& source, Tree& tree);
    // True puts the tree into the shown window, false makes it the root visual of the source.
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
    Pump();
    // The image must be loaded first, or the later check that it is not loaded would prove
    // nothing.
    ASSERT_TRUE(tree.image->IsLoaded());
    EventLog log;
    tree.WatchAll(log);
    c.leave(*window, *source, tree);
    EXPECT_EQ(platform::wpf::PresentationSource::FromVisual(tree.image.get()), nullptr);
    EXPECT_TRUE(Only("Unloaded", log.Take()).empty());
    Pump();
    const Lines unloaded = log.Take();
    // Only the image is looked for, because replacing the viewbox child takes out the image alone
    // and leaves canvas, leaf and viewbox in place.
    EXPECT_NE(std::find(unloaded.begin(), unloaded.end(), "Unloaded:image"), unloaded.end());
    EXPECT_FALSE(tree.image->IsLoaded());
    // Runs for every row, so Close also meets a window that is already closed and, in the source
    // rows, one that was never shown.
    window->Close();
    Pump();
  }
}

// The rule for events still pending: a broadcast raises its event only where the element's
// state still asks for it when it runs.
TEST(LoadedTest, PendingEventsFollowTheStateAtTheTurn) {
  struct Case {
    const char* name;
    // Steps within one turn, from a canvas loaded in the first window.
    void (*steps)(Canvas& first, Canvas& second, Canvas& element);
    // The Unloaded lines expected from the turn after the steps, parent before child.
    Lines events;
    bool loadedAfter;
  };
  const Case cases[] = {
      {"removed and added again",
       [](Canvas& first, Canvas&, Canvas& e) {
         // The caller's Ref keeps the element alive while it is outside the tree; RefFromThis
         // turns the raw pointer back into the Ref that Add takes.
         first.Children().Remove(&e);
         first.Children().Add(platform::runtime::RefFromThis(&e));
       },
       {},
       true},
      {"moved to another window",
       [](Canvas& first, Canvas& second, Canvas& e) {
         first.Children().Remove(&e);
         second.Children().Add(platform::runtime::RefFromThis(&e));
       },
       {},
       true},
      {"removed, added and removed",
       [](Canvas& first, Canvas&, Canvas& e) {
         first.Children().Remove(&e);
         first.Children().Add(platform::runtime::RefFromThis(&e));
         // Two removals were made before the turn, yet each element is expected to report Unloaded
         // once, since the broadcast looks at the final state and not at the number of changes.
         first.Children().Remove(&e);
       },
       {"Unloaded:element", "Unloaded:child"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<Window> one = New<Window>();
    Ref<Window> two = New<Window>();
    Ref<Canvas> first = New<Canvas>();
    Ref<Canvas> second = New<Canvas>();
    one->SetContent(first);
    two->SetContent(second);
    Ref<Canvas> element = New<Canvas>();
    element->Children().Add(New<Canvas>());
    first->Children().Add(element);
    one->Show();
    two->Show();
    Pump();
    ASSERT_TRUE(element->IsLoaded());
    EventLog log;
    log.Watch(*element, "element");
    log.Watch(*element->Children()[0], "child");
    c.steps(*first, *second, *element);
    Pump();
    EXPECT_EQ(Only("Unloaded", log.Take()), c.events);
    EXPECT_EQ(element->IsLoaded(), c.loadedAfter);
    // The child was never moved by itself, so it has to share the fate of its parent.
    EXPECT_EQ(element->Children()[0]->IsLoaded(), c.loadedAfter);
    one->Close();
    two->Close();
    Pump();
  }

  // Joined and left again before its Loaded ran: neither event.
  Ref<HwndSource> source = New<HwndSource>(100.0, 100.0, 1.0);
  Ref<Canvas> root = New<Canvas>();
  source->SetRootVisual(root);
  Pump();
  Ref<Canvas> brief = New<Canvas>();
  EventLog log;
  log.Watch(*brief, "brief");
  root->Children().Add(brief);
  root->Children().Remove(brief.get());
  Pump();
  EXPECT_TRUE(Only("Loaded", log.Take()).empty());
  EXPECT_FALSE(brief->IsLoaded());
  source->SetRootVisual(nullptr);
  Pump();
}

// Ordinary work queued after the change still runs before the lifetime events, and background
// work after them: they are raised at the platform's Loaded priority.
class TurnOrder {
 public:
  void Normal() { order.push_back("normal"); }
  void Background() { order.push_back("background"); }
  void OnLoaded(Object*, const RoutedEventArgs&) { order.push_back("loaded"); }
  void OnUnloaded(Object*, const RoutedEventArgs&) { order.push_back("unloaded"); }
  Lines order;
};

// Each round queues background work first, then changes the tree, then queues normal work. The
// order in which they run therefore has to come from priority, because posting order would give
// background, lifetime event, normal.
TEST(LoadedTest, LifetimeEventsRunAtLoadedPriority) {
  using platform::wpf::Dispatcher;
  using platform::wpf::DispatcherPriority;
  Ref<HwndSource> source = New<HwndSource>(100.0, 100.0, 1.0);
  Ref<Canvas> root = New<Canvas>();
  source->SetRootVisual(root);
  Pump();
  TurnOrder turn;
  Ref<Canvas> element = New<Canvas>();
  element->Loaded.Add(RoutedEventHandler::Bind<&TurnOrder::OnLoaded>(&turn));
  element->Unloaded.Add(RoutedEventHandler::Bind<&TurnOrder::OnUnloaded>(&turn));
  auto& dispatcher = Dispatcher::CurrentDispatcher();
  // Round 0 adds the element and round 1 removes it, so the same ordering is checked for Loaded
  // and for Unloaded.
  for (int leave = 0; leave < 2; ++leave) {
    dispatcher.BeginInvoke(DispatcherPriority::Background,
                           Dispatcher::Work::Bind<&TurnOrder::Background>(&turn));
    if (leave == 0) {
      root->Children().Add(element);
    } else {
      root->Children().Remove(element.get());
    }
    dispatcher.BeginInvoke(DispatcherPriority::Normal,
                           Dispatcher::Work::Bind<&TurnOrder::Normal>(&turn));
    // Three items: the background work, the one broadcast for the tree change and the normal work.
    EXPECT_EQ(Pump(), 3u);
  }
  EXPECT_EQ(turn.order,
            (Lines{"normal", "loaded", "background", "normal", "unloaded", "background"}));
  EXPECT_LT(static_cast<int>(DispatcherPriority::Background),
            static_cast<int>(DispatcherPriority::Loaded));
  EXPECT_LT(static_cast<int>(DispatcherPriority::Loaded),
            static_cast<int>(DispatcherPriority::Render));
  EXPECT_LT(static_cast<int>(DispatcherPriority::Render),
            static_cast<int>(DispatcherPriority::Normal));
  source->SetRootVisual(nullptr);
  Pump();
}

// Appends a child in its Loaded handler, as the video host appends its presenter.
class AppendingHost : public Canvas {
 public:
  AppendingHost() { Loaded.Add(RoutedEventHandler::Bind<&AppendingHost::OnLoaded>(this)); }
  Ref<Canvas> added;
  // Starts at -1, which no layout produces, so a handler that never ran can't be mistaken for a
  // width of 0.
  double addedWidthAtItsLoaded = -1;

 private:
  void OnLoaded(Object*, const RoutedEventArgs&) {
    // Keeps the host to a single child even if its Loaded is raised again.
    if (added)
      return;
    added = New<Canvas>();
    added->SetWidth(25);
    added->Loaded.Add(RoutedEventHandler::Bind<&AppendingHost::OnAddedLoaded>(this));
    // The host is already in a shown window here, so this posts the child's Loaded for a later
    // turn and leaves the window's layout invalid.
    Children().Add(added);
  }
  void OnAddedLoaded(Object*, const RoutedEventArgs&) {
    addedWidthAtItsLoaded = added->ActualWidth();
  }
};

TEST(LoadedTest, ChildAddedInLoadedHandlerIsLaidOutBeforeItsOwnLoaded) {
  Ref<AppendingHost> host = New<AppendingHost>();
  Ref<Window> window = New<Window>();
  window->SetContent(host);
  window->Show();
  EXPECT_FALSE(host->added);
  Pump();  // the host's Loaded appends the child; the child's Loaded is posted
  ASSERT_TRUE(host->added);
  EXPECT_FALSE(host->added->IsLoaded());
  // No layout pass has run since the handler added the child, so the next broadcast still has
  // layout to do.
  EXPECT_FALSE(window->IsLayoutValid());
  Pump();
  EXPECT_TRUE(host->added->IsLoaded());
  EXPECT_EQ(host->addedWidthAtItsLoaded, 25);  // its broadcast laid the tree out first
  EXPECT_TRUE(window->IsLayoutValid());

  EventLog log;
  log.Watch(*host->added, "added");
  window->Close();
  EXPECT_TRUE(log.Take().empty());
  Pump();
  EXPECT_EQ(log.Take(), Lines{"Unloaded:added"});
  EXPECT_FALSE(host->added->IsLoaded());
}

// Removes its own handler instance on the first Unloaded, as the presenters do.
class UnloadOnce {
 public:
  // Removes the handler while the event is being raised. Two such handlers can sit on one element,
  // so raising must still reach the second after the first has gone.
  void OnUnloaded(Object* sender, const RoutedEventArgs&) {
    ++calls;
    static_cast<FrameworkElement*>(sender)->Unloaded.Remove(handler);
  }
  // Bound to this object's address, so an instance must not be copied: the copy's handler would
  // still call the original. Add and Remove are both given this stored value.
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
  // A handler matches by object and method together; this one has the same method on a temporary
  // object, so nothing is found and nothing is removed.
  EXPECT_FALSE(element->Unloaded.Remove(UnloadOnce().handler));

  // The first round calls and removes both handlers. The second raises Unloaded with none left, so
  // a handler that had stayed would count 2.
  for (int i = 0; i < 2; ++i) {
    root->Children().Add(element);
    Pump();
    root->Children().Remove(element.get());
    Pump();
  }
  EXPECT_EQ(once.calls, 1);
  EXPECT_EQ(other.calls, 1);  // it removed itself too, independently
  EXPECT_EQ(element->Unloaded.Count(), 0u);
}

}  // namespace
