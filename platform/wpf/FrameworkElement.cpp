/*
 * Keeps an element's tree links, sizes and loaded state in step. AttachChild and DetachChild
 * change the parent link, invalidate the root's layout and queue a broadcast on the dispatcher,
 * which later walks the subtree and raises events where the state still calls for them. Arrange
 * records size changes during layout, and RaisePendingSizeChanged reports them in a separate walk.
 * Whether an element is presented is not stored on it but found by climbing to the root, so the
 * order of link changes and lookups matters.
 */
#include "platform/wpf/FrameworkElement.h"

#include <string>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/ImageCallRecorder.h"
#include "platform/wpf/PresentationSource.h"
#include "platform/wpf/Window.h"

namespace platform::wpf {

namespace {

void CheckSize(double value, const char* property) {
  if (std::isnan(value))
    return;  // NaN: sized by layout
  if (value < 0 || std::isinf(value)) {
    throw runtime::ArgumentException(std::string("'") + std::to_string(value) +
                                     "' is not a valid value for property '" + property + "'.");
  }
}

// NaN never equals itself, so without the second test setting NaN on an already unset size would
// invalidate layout every time.
bool SameSize(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

FrameworkElement::FrameworkElement() = default;

FrameworkElement::~FrameworkElement() = default;

void FrameworkElement::SetWidth(double value) {
  VerifyAccess();
  // Noted ahead of the checks, so rejected and unchanged values reach the recorder too.
  ImageCallRecorder::Note(ImageCall::Kind::kSetWidth, this, 0, {}, value);
  CheckSize(value, "Width");
  if (SameSize(width_, value))
    return;
  width_ = value;
  InvalidateLayout();
}

void FrameworkElement::SetHeight(double value) {
  VerifyAccess();
  ImageCallRecorder::Note(ImageCall::Kind::kSetHeight, this, 0, {}, value);
  CheckSize(value, "Height");
  if (SameSize(height_, value))
    return;
  height_ = value;
  InvalidateLayout();
}

// An element without children. A container must override this, or subtree walks, and with them the
// broadcasts, miss its children.
void FrameworkElement::ForEachChild(const std::function<void(FrameworkElement&)>&) const {}

Size FrameworkElement::OwnSize() const {
  if (!std::isnan(width_) && !std::isnan(height_))
    return {width_, height_};
  // Each unset side is filled on its own: Width 100 with Height NaN and a natural size of 40 by 20
  // gives 100 by 20.
  const Size natural = NaturalSize();
  return {std::isnan(width_) ? natural.Width : width_,
          std::isnan(height_) ? natural.Height : height_};
}

void FrameworkElement::Arrange(double x, double y, double width, double height, double scale) {
  // Compares sizes before scaling, so a move or a change of scale alone is no size change.
  if (width != actualWidth_ || height != actualHeight_) {
    // Several passes before the event is raised report one change, from the first old size.
    if (!sizeChangePending_) {
      sizeChangePending_ = true;
      sizeBeforeLayout_ = {actualWidth_, actualHeight_};
    }
    actualWidth_ = width;
    actualHeight_ = height;
  }
  // x and y are already in root units; only the size is scaled. A width of 50 at scale 2 gives
  // bounds 100 wide, while the actual width stays 50.
  bounds_ = {x, y, width * scale, height * scale};
  renderScale_ = scale;
  ArrangeChildren();
}

void FrameworkElement::AttachChild(FrameworkElement& child) {
  // Both belong to the calling thread: a tree lives on one thread.
  VerifyAccess();
  child.VerifyAccess();
  // All checks come before the first change, so a refused child leaves both elements as they were.
  if (child.parent_ != nullptr) {
    throw runtime::InvalidOperationException(
        "Specified element is already the logical child of another element. Disconnect it "
        "first.");
  }
  if (dynamic_cast<Window*>(&child) != nullptr) {
    throw runtime::InvalidOperationException("Window must be the root of the tree.");
  }
  if (child.presentedBy_ != nullptr) {
    throw runtime::InvalidOperationException(
        "Specified element is already the root visual of a presentation source.");
  }
  // The climb starts at this element itself, so attaching an element to itself is refused too.
  for (const FrameworkElement* e = this; e != nullptr; e = e->parent_) {
    if (e == &child) {
      throw runtime::InvalidOperationException("An element cannot be its own descendant.");
    }
  }
  child.parent_ = this;
  InvalidateLayout();
  if (FindRoot() != nullptr)
    child.PostLoaded();
}

void FrameworkElement::DetachChild(FrameworkElement& child) {
  // Layout of the tree it leaves must run again; the root is found while the link still exists.
  InvalidateLayout();
  // The child may have lost its last reference already; it stays valid until a collection, and
  // a queued broadcast keeps it alive until it has run.
  runtime::Ref<FrameworkElement> hold = runtime::RefFromThis(&child);
  // Read before the link is cut; afterwards the child is its own root and the old tree's source
  // can't be reached from it.
  const bool wasPresented = child.FindRoot() != nullptr;
  child.parent_ = nullptr;
  // Also from a tree that is no longer presented, whose own broadcast no longer reaches it.
  if (wasPresented || child.AnyLoadedInSubtree())
    child.PostUnloaded();
}

void FrameworkElement::InvalidateLayout() {
  if (PresentationSource* source = FindRoot())
    source->InvalidateLayout();
}

PresentationSource* FrameworkElement::FindRoot() const {
  const FrameworkElement* e = this;
  while (e->parent_ != nullptr)
    e = e->parent_;
  return e->presentedBy_;
}

void FrameworkElement::CollectSubtree(std::vector<runtime::Ref<FrameworkElement>>& out) {
  out.push_back(runtime::RefFromThis(this));
  ForEachChild([&out](FrameworkElement& child) { child.CollectSubtree(out); });
}

void FrameworkElement::PostLoaded() {
  if (loadedPosted_ || GetDispatcher().HasShutdownStarted())
    return;
  // Attach, detach and attach again before the queue is pumped leave one Loaded and one Unloaded
  // broadcast queued; the first raises Loaded, the second finds the elements presented and raises
  // nothing.
  loadedPosted_ = true;
  GetDispatcher().BeginInvoke(DispatcherPriority::Loaded,
                              Dispatcher::Work::Bind<&FrameworkElement::RunPostedLoaded>(this));
}

void FrameworkElement::PostUnloaded() {
  if (unloadedPosted_ || GetDispatcher().HasShutdownStarted())
    return;
  unloadedPosted_ = true;
  GetDispatcher().BeginInvoke(DispatcherPriority::Loaded,
                              Dispatcher::Work::Bind<&FrameworkElement::RunPostedUnloaded>(this));
}

void FrameworkElement::RunPostedLoaded() {
  // Cleared before any handler runs, so a tree change made by a handler can queue a new broadcast.
  loadedPosted_ = false;
  if (PresentationSource* source = FindRoot(); source != nullptr && !source->IsLayoutValid())
    source->UpdateLayout();
  std::vector<runtime::Ref<FrameworkElement>> elements;
  // Collected when the broadcast runs, so it covers the subtree as it is now, not as it was when
  // queued.
  CollectSubtree(elements);
  for (const auto& e : elements) {
    // Checked one by one: an earlier handler may have changed the tree again.
    if (e->loaded_ || e->FindRoot() == nullptr)
      continue;
    // Set before raising, so the handler already sees IsLoaded as true.
    e->loaded_ = true;
    e->Loaded.Raise(e.get(), RoutedEventArgs{});
  }
}

void FrameworkElement::RunPostedUnloaded() {
  unloadedPosted_ = false;
  std::vector<runtime::Ref<FrameworkElement>> elements;
  CollectSubtree(elements);
  for (const auto& e : elements) {
    if (!e->loaded_ || e->FindRoot() != nullptr)
      continue;
    e->loaded_ = false;
    e->Unloaded.Raise(e.get(), RoutedEventArgs{});
  }
}

bool FrameworkElement::AnyLoadedInSubtree() const {
  bool any = loaded_;
  // Stops descending at the first loaded element found; later siblings are visited but not
  // searched.
  if (!any)
    ForEachChild([&any](FrameworkElement& child) { any = any || child.AnyLoadedInSubtree(); });
  return any;
}

void FrameworkElement::RaisePendingSizeChanged() {
  std::vector<runtime::Ref<FrameworkElement>> elements;
  CollectSubtree(elements);
  for (const auto& e : elements) {
    if (!e->sizeChangePending_)
      continue;
    // Cleared before raising, so a layout pass run by a handler records its change as a new one.
    e->sizeChangePending_ = false;
    const Size now{e->actualWidth_, e->actualHeight_};
    // Several passes can cancel out: 100 to 120 and back to 100 raises nothing.
    if (now == e->sizeBeforeLayout_)
      continue;
    e->SizeChanged.Raise(e.get(), SizeChangedEventArgs{e->sizeBeforeLayout_, now});
  }
}

}  // namespace platform::wpf
