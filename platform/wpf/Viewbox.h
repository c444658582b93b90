#pragma once

#include "platform/wpf/FrameworkElement.h"

namespace platform::wpf {

// Scales its one child uniformly to fit its own box (the default stretch), keeping the child's
// aspect ratio, and centres it.
class Viewbox : public FrameworkElement {
 public:
  FrameworkElement* Child() const {
    VerifyAccess();
    return child_.get();
  }
  void SetChild(runtime::Ref<FrameworkElement> child);

 public:
  Viewbox() = default;

 protected:
  ~Viewbox() override;
  void ForEachChild(const std::function<void(FrameworkElement&)>& visit) const override;
  Size NaturalSize() const override;
  void ArrangeChildren() override;

 private:
  runtime::Ref<FrameworkElement> child_;
};

}  // namespace platform::wpf
