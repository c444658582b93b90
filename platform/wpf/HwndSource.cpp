/*
 * Keeps one element tree presented at a given size and device scale. A new root is checked before
 * anything changes, then takes the old one's place and is laid out at once.
 */
#include "platform/wpf/PresentationSource.h"

#include <utility>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/Window.h"

namespace platform::wpf {

HwndSource::HwndSource(double width, double height, double deviceScale)
    : target_(deviceScale), size_{width, height} {}

HwndSource::~HwndSource() {
  // A root held elsewhere outlives this source and must not keep pointing at it.
  if (root_)
    ForgetPresentation(*root_);
}

void HwndSource::SetRootVisual(runtime::Ref<FrameworkElement> root) {
  VerifyAccess();
  if (root == root_)
    return;
  if (root) {
    if (root->Parent() != nullptr || FromVisual(root.get()) != nullptr ||
        dynamic_cast<Window*>(root.get()) != nullptr) {
      throw runtime::InvalidOperationException(
          "The root visual must have no parent and be shown nowhere else.");
    }
  }
  runtime::Ref<FrameworkElement> old = std::exchange(root_, std::move(root));
  if (old)
    Unpresent(*old);
  if (root_) {
    Present(*root_);
    UpdateLayout();
  }
}

void HwndSource::SetSize(double width, double height) {
  VerifyAccess();
  // Only marks layout stale; the next UpdateLayout hands the root this size.
  size_ = {width, height};
  InvalidateLayout();
}

}  // namespace platform::wpf
