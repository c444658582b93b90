#include "platform/wpf/Window.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "platform/runtime/Exceptions.h"

namespace platform::wpf {

namespace {
// Native handles: unique per window, nonzero, and small enough for a 32-bit handle field.
std::intptr_t NextHandle() {
  static std::atomic<std::uint32_t> windowsShown{0};
  return static_cast<std::intptr_t>(0x10000u + 0x10u * ++windowsShown);
}
}  // namespace

Window::Window() = default;

Window::~Window() {
  if (content_)
    ForgetParent(*content_);
}

void Window::SetContent(runtime::Ref<FrameworkElement> content) {
  if (content == content_)
    return;
  if (content)
    AttachChild(*content);  // throws before anything changed
  runtime::Ref<FrameworkElement> old = std::exchange(content_, std::move(content));
  if (old)
    DetachChild(*old);
}

void Window::Show() {
  if (closed_) {
    throw runtime::InvalidOperationException("Cannot call Show after a Window has closed.");
  }
  if (IsShown())
    return;
  handle_ = NextHandle();
  target_ = std::make_unique<CompositionTarget>(deviceScale_);
  keepOpen_ = runtime::RefFromThis(this);
  Present(*this);
  UpdateLayout();
}

void Window::Close() {
  if (!IsShown())
    return;
  closed_ = true;
  Unpresent(*this);
  handle_ = 0;
  target_.reset();
  // May drop the last reference; the window stays valid until a collection.
  keepOpen_.reset();
}

void Window::SetDeviceScale(double scale) {
  deviceScale_ = scale;
  if (target_)
    target_->SetDeviceScale(scale);
}

Window* Window::GetWindow(const FrameworkElement* element) {
  if (element == nullptr)
    return nullptr;
  while (element->Parent() != nullptr)
    element = element->Parent();
  return dynamic_cast<Window*>(const_cast<FrameworkElement*>(element));
}

FrameworkElement* Window::RootVisual() const {
  return const_cast<Window*>(this);
}

CompositionTarget* Window::GetCompositionTarget() {
  return target_.get();
}

void Window::ForEachChild(const std::function<void(FrameworkElement&)>& visit) const {
  if (content_)
    visit(*content_);
}

Size Window::NaturalSize() const {
  return content_ ? OwnSizeOf(*content_) : Size{};
}

void Window::ArrangeChildren() {
  if (!content_)
    return;
  // The content fills the client area, except where it fixes its own size.
  const double width = std::isnan(content_->Width()) ? ActualWidth() : content_->Width();
  const double height = std::isnan(content_->Height()) ? ActualHeight() : content_->Height();
  ArrangeElement(*content_, Bounds().X, Bounds().Y, width, height, RenderScale());
}

Size Window::ClientSize() const {
  return OwnSize();
}

}  // namespace platform::wpf
