/*
 * Holds a panel's children in order and places them on a canvas. The collection owns the
 * references, while the owning panel sets and clears each child's parent link, so the two must
 * change together. Canvas positions are stored on the elements themselves, and changing one
 * invalidates layout; the next arrange pass reads them back.
 */
#include "platform/wpf/Panel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/runtime/Exceptions.h"

namespace platform::wpf {

void UIElementCollection::Add(runtime::Ref<FrameworkElement> child) {
  owner_.VerifyAccess();
  if (!child)
    throw runtime::ArgumentException("Value cannot be null. (Parameter 'element')");
  // Attached first: if this throws because the child already has a parent, the list is unchanged.
  owner_.AttachChild(*child);
  items_.push_back(std::move(child));
}

bool UIElementCollection::Remove(FrameworkElement* child) {
  owner_.VerifyAccess();
  auto it =
      std::find_if(items_.begin(), items_.end(),
                   [child](const runtime::Ref<FrameworkElement>& e) { return e.get() == child; });
  // A null child also ends here, since Add lets no null in.
  if (it == items_.end())
    return false;
  // Kept while it is detached; its posted Unloaded keeps it alive after that.
  runtime::Ref<FrameworkElement> removed = std::move(*it);
  // Taken out of the list before detaching, so a walk over the panel's children no longer meets
  // it.
  items_.erase(it);
  owner_.DetachChild(*removed);
  return true;
}

void UIElementCollection::Clear() {
  owner_.VerifyAccess();
  std::vector<runtime::Ref<FrameworkElement>> removed;
  // The collection is already empty while the children are detached, and the loop runs over a list
  // nothing else can change.
  removed.swap(items_);
  for (const auto& child : removed)
    owner_.DetachChild(*child);
}

std::size_t UIElementCollection::Count() const {
  owner_.VerifyAccess();
  return items_.size();
}

FrameworkElement* UIElementCollection::operator[](std::size_t i) const {
  owner_.VerifyAccess();
  // No range check: i must be below Count().
  return items_[i].get();
}

Panel::Panel() : children_(*this) {}

Panel::~Panel() {
  // Children that outlive the panel (someone else holds them) must not point back at it.
  for (const auto& child : children_.items_)
    ForgetParent(*child);
}

void Panel::ForEachChild(const std::function<void(FrameworkElement&)>& visit) const {
  for (const auto& child : children_.items_)
    visit(*child);
}

void Canvas::SetLeft(FrameworkElement* element, double left) {
  if (element == nullptr)
    throw runtime::ArgumentException("Value cannot be null. (Parameter 'element')");
  element->VerifyAccess();
  // NaN never equals itself, so setting NaN again still invalidates layout.
  if (element->canvasLeft_ == left)
    return;
  element->canvasLeft_ = left;
  element->InvalidateLayout();
}

void Canvas::SetTop(FrameworkElement* element, double top) {
  if (element == nullptr)
    throw runtime::ArgumentException("Value cannot be null. (Parameter 'element')");
  element->VerifyAccess();
  if (element->canvasTop_ == top)
    return;
  element->canvasTop_ = top;
  element->InvalidateLayout();
}

double Canvas::GetLeft(const FrameworkElement* element) {
  if (element == nullptr)
    throw runtime::ArgumentException("Value cannot be null. (Parameter 'element')");
  element->VerifyAccess();
  return element->canvasLeft_;
}

double Canvas::GetTop(const FrameworkElement* element) {
  if (element == nullptr)
    throw runtime::ArgumentException("Value cannot be null. (Parameter 'element')");
  element->VerifyAccess();
  return element->canvasTop_;
}

void Canvas::ArrangeChildren() {
  const double scale = RenderScale();
  for (std::size_t i = 0; i < Children().Count(); ++i) {
    FrameworkElement* child = Children()[i];
    // A position that is not a number (NaN) counts as no position.
    const double left = std::isfinite(child->canvasLeft_) ? child->canvasLeft_ : 0;
    // Each axis falls back by itself, and infinities count as 0 too: Left 20 with Top NaN gives
    // (20, 0).
    const double top = std::isfinite(child->canvasTop_) ? child->canvasTop_ : 0;
    const Size size = OwnSizeOf(*child);
    // Only the offset is multiplied here; the size goes in unscaled, with the scale beside it.
    // With Bounds().X 100, scale 2 and left 30, the child starts at 160.
    ArrangeElement(*child, Bounds().X + left * scale, Bounds().Y + top * scale, size.Width,
                   size.Height, scale);
  }
}

}  // namespace platform::wpf
