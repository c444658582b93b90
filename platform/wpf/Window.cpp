#include "platform/wpf/Window.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/NativeWindow.h"

namespace platform::wpf {

Window::Window() = default;

namespace {
// A pointer per thread, not a thread-local object with a destructor (which crashes at thread exit
// inside a DLL with the Windows toolchain); the seam it points to is made once per thread that
// sets one and kept.
thread_local std::function<void()>* nextHandleReadSeam = nullptr;
}  // namespace

WindowInteropHelper::WindowInteropHelper(Window* window) : window_(window) {
  if (window == nullptr)
    throw runtime::ArgumentNullException("Value cannot be null. (Parameter 'window')");
}

std::intptr_t WindowInteropHelper::Handle() const {
  if (nextHandleReadSeam != nullptr && *nextHandleReadSeam) [[unlikely]]
    std::exchange(*nextHandleReadSeam, nullptr)();
  return window_->NativeHandle();
}

namespace testing {
void RecreateNativeWindow(Window& window) {
  window.VerifyAccess();
  if (!window.IsShown())
    throw runtime::InvalidOperationException("The window has no native window to recreate.");
  const std::intptr_t old = window.handle_;
  window.handle_ = CreateNativeWindow();
  DestroyNativeWindow(old);
}

void OnNextHandleRead(std::function<void()> seam) {
  static std::mutex mutex;
  static auto* all = new std::vector<std::function<void()>*>;
  if (nextHandleReadSeam == nullptr) {
    nextHandleReadSeam = new std::function<void()>;
    std::lock_guard lock(mutex);
    all->push_back(nextHandleReadSeam);
  }
  *nextHandleReadSeam = std::move(seam);
}
}  // namespace testing

Window::~Window() {
  if (content_)
    ForgetParent(*content_);
}

void Window::SetContent(runtime::Ref<FrameworkElement> content) {
  VerifyAccess();
  if (content == content_)
    return;
  if (content)
    AttachChild(*content);  // throws before anything changed
  runtime::Ref<FrameworkElement> old = std::exchange(content_, std::move(content));
  if (old)
    DetachChild(*old);
}

void Window::Show() {
  VerifyAccess();
  if (closed_) {
    throw runtime::InvalidOperationException("Cannot call Show after a Window has closed.");
  }
  if (IsShown())
    return;
  handle_ = CreateNativeWindow();
  target_ = std::make_unique<CompositionTarget>(deviceScale_);
  keepOpen_ = runtime::RefFromThis(this);
  Present(*this);
  UpdateLayout();
}

void Window::Close() {
  VerifyAccess();
  if (!IsShown())
    return;
  closed_ = true;
  Unpresent(*this);
  DestroyNativeWindow(std::exchange(handle_, 0));
  target_.reset();
  // May drop the last reference; the window stays valid until a collection.
  keepOpen_.reset();
}

void Window::SetDeviceScale(double scale) {
  VerifyAccess();
  deviceScale_ = scale;
  if (target_)
    target_->SetDeviceScale(scale);
}

Window* Window::GetWindow(const FrameworkElement* element) {
  if (element == nullptr)
    return nullptr;
  element->VerifyAccess();
  while (element->Parent() != nullptr)
    element = element->Parent();
  return const_cast<FrameworkElement*>(element)->AsWindow();
}

FrameworkElement* Window::RootVisual() const {
  VerifyAccess();
  return const_cast<Window*>(this);
}

CompositionTarget* Window::GetCompositionTarget() {
  VerifyAccess();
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
