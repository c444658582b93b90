#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/wpf/Events.h"

namespace platform::wpf {

class PresentationSource;
class Window;

// Where layout put an element, in device-independent units of its presented root, after every
// transform above it (a Viewbox's scaling). Used to compose a window's picture.
struct RenderBounds {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
};

// An element of the tree. Every member runs on the element's UI thread (the thread that made it)
// unless it says otherwise; another thread's call is an InvalidOperationException.
class FrameworkElement : public runtime::Object, public DispatcherObject {
 public:
  // The logical parent, or null. A plain back-pointer: parents hold their children, not the
  // other way round.
  FrameworkElement* Parent() const {
    VerifyAccess();
    return parent_;
  }

  // NaN (the default) leaves the size to layout; setting a value fixes the element's size.
  // Negative and infinite sizes are an ArgumentException.
  double Width() const {
    VerifyAccess();
    return width_;
  }
  double Height() const {
    VerifyAccess();
    return height_;
  }
  void SetWidth(double value);
  void SetHeight(double value);
  // The size that the last layout pass gave the element.
  double ActualWidth() const {
    VerifyAccess();
    return actualWidth_;
  }
  double ActualHeight() const {
    VerifyAccess();
    return actualHeight_;
  }

  // Loaded is raised each time the element joins a presented tree (so possibly many times), and
  // Unloaded when it has left one; handlers are removed by the instance that was added.
  //
  // Both are posted, as the platform posts them. A subtree that joins a presented tree (Add,
  // SetContent, SetChild, Show, SetRootVisual) gets one Loaded broadcast queued on its
  // dispatcher at DispatcherPriority::Loaded, and one that leaves (Remove, Clear, a replaced
  // child or root, Close) one Unloaded broadcast; neither event is raised inside the call that
  // changed the tree, nor inside UpdateLayout. A Loaded broadcast first lays out its root if
  // layout is not valid, so that handlers see laid-out sizes; a frame can run between leaving
  // and Unloaded.
  //
  // Pending events, one rule everywhere: a broadcast raises its event, when it runs, only on the
  // elements of its subtree whose state still asks for it: Loaded on each element that is in a
  // presented tree and not loaded, Unloaded on each loaded element that is in none. So an
  // element that leaves before its posted Loaded ran gets neither event, and one that joins
  // again (this tree or another) before its posted Unloaded ran gets neither and stays loaded.
  // Once the dispatcher has shut down nothing is posted, so no Unloaded comes.
  RoutedEvent Loaded{*this};
  RoutedEvent Unloaded{*this};
  // Raised by layout when ActualWidth or ActualHeight changes.
  SizeChangedEvent SizeChanged{*this};

  // Whether Loaded was raised on the element more recently than Unloaded.
  bool IsLoaded() const {
    VerifyAccess();
    return loaded_;
  }

  // Where the last layout pass put the element in its presented root.
  const RenderBounds& Bounds() const {
    VerifyAccess();
    return bounds_;
  }

 protected:
  FrameworkElement();
  ~FrameworkElement() override;

  // Calls `visit` for each child, in order.
  virtual void ForEachChild(const std::function<void(FrameworkElement&)>& visit) const;
  // The size the element asks for with unlimited room: its content's size.
  virtual Size NaturalSize() const { return {}; }
  // Lays out the children once the element's own box is known (bounds_ and actual size set).
  virtual void ArrangeChildren() {}
  // The element as a Window, if it is one: a virtual call where a dynamic_cast would compare
  // type names across the library's boundary on every frame that asks for its window.
  virtual Window* AsWindow() { return nullptr; }

  // The size the element takes when its parent lets it choose: Width/Height where set, else
  // its natural size.
  Size OwnSize() const;
  // Places the element: sets its actual size and render bounds, then lays out its children.
  // (x, y) is its top-left corner in root units; `scale` is the scaling of everything above it.
  void Arrange(double x, double y, double width, double height, double scale);
  // The scaling from this element's units to its root's, as the last layout pass found it.
  double RenderScale() const noexcept { return renderScale_; }
  // The same for another element (a container's child).
  static Size OwnSizeOf(const FrameworkElement& element) { return element.OwnSize(); }
  static void ArrangeElement(FrameworkElement& element, double x, double y, double width,
                             double height, double scale) {
    element.Arrange(x, y, width, height, scale);
  }

  // Tree changes, for the containers. AttachChild throws InvalidOperationException for a child
  // that cannot join (it has a parent, is a Window or a presented root, or would make a cycle);
  // containers call it before they store the child.
  void AttachChild(FrameworkElement& child);
  void DetachChild(FrameworkElement& child);
  // For a container's destructor: the child may outlive it, so its back-pointer is cleared, with
  // no events (nothing may run while the collector reclaims the container).
  static void ForgetParent(FrameworkElement& child) noexcept { child.parent_ = nullptr; }
  // Tells the presented root that layout must run again.
  void InvalidateLayout();

 private:
  friend class PresentationSource;
  friend class Window;  // GetWindow asks the root whether it is one
  friend class Canvas;  // its attached Left/Top live here

  PresentationSource* FindRoot() const;
  // The subtree in pre-order (parents before children), held so that handlers that change the
  // tree cannot free what is still to be visited.
  void CollectSubtree(std::vector<runtime::Ref<FrameworkElement>>& out);
  // The subtree rooted here joined or left a presented tree: queues its broadcast, unless one is
  // queued already or the dispatcher has shut down.
  void PostLoaded();
  void PostUnloaded();
  // The queued broadcasts (the rule above).
  void RunPostedLoaded();
  void RunPostedUnloaded();
  bool AnyLoadedInSubtree() const;
  void RaisePendingSizeChanged();

  FrameworkElement* parent_ = nullptr;
  double width_ = std::numeric_limits<double>::quiet_NaN();
  double height_ = std::numeric_limits<double>::quiet_NaN();
  double actualWidth_ = 0;
  double actualHeight_ = 0;
  Size sizeBeforeLayout_{};
  bool sizeChangePending_ = false;
  bool loaded_ = false;
  // A broadcast for the subtree rooted here is queued and has not run yet.
  bool loadedPosted_ = false;
  bool unloadedPosted_ = false;
  RenderBounds bounds_{};
  double renderScale_ = 1;
  double canvasLeft_ = 0;
  double canvasTop_ = 0;
  // Set on a root element while a presentation source shows it.
  PresentationSource* presentedBy_ = nullptr;
};

}  // namespace platform::wpf
