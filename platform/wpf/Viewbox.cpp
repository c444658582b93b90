#include "platform/wpf/Viewbox.h"

#include <algorithm>
#include <utility>

namespace platform::wpf {

Viewbox::~Viewbox() {
  if (child_)
    ForgetParent(*child_);
}

void Viewbox::SetChild(runtime::Ref<FrameworkElement> child) {
  VerifyAccess();
  if (child == child_)
    return;
  if (child)
    AttachChild(*child);  // throws before anything changed
  runtime::Ref<FrameworkElement> old = std::exchange(child_, std::move(child));
  if (old)
    DetachChild(*old);
}

void Viewbox::ForEachChild(const std::function<void(FrameworkElement&)>& visit) const {
  if (child_)
    visit(*child_);
}

Size Viewbox::NaturalSize() const {
  return child_ ? OwnSizeOf(*child_) : Size{};
}

void Viewbox::ArrangeChildren() {
  if (!child_)
    return;
  const Size childSize = OwnSizeOf(*child_);
  // Uniform stretch: the largest scale at which the child fits both ways. A dimension of 0 sets
  // no limit; a child of no size at all is shown unscaled.
  double scale = 0;
  bool limited = false;
  if (childSize.Width > 0) {
    scale = ActualWidth() / childSize.Width;
    limited = true;
  }
  if (childSize.Height > 0) {
    const double byHeight = ActualHeight() / childSize.Height;
    scale = limited ? std::min(scale, byHeight) : byHeight;
    limited = true;
  }
  if (!limited)
    scale = 1;
  const double outer = RenderScale();
  const double left = (ActualWidth() - childSize.Width * scale) / 2;
  const double top = (ActualHeight() - childSize.Height * scale) / 2;
  ArrangeElement(*child_, Bounds().X + left * outer, Bounds().Y + top * outer, childSize.Width,
                 childSize.Height, outer * scale);
}

}  // namespace platform::wpf
