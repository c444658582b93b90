#pragma once

#include <cstdint>

#include "platform/runtime/Object.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/FrameworkElement.h"

namespace platform::wpf {

// A presented root: something that shows a tree of elements in a native window, gives it a
// device scale and runs its layout. A Window is one kind; an HwndSource made by the application
// for a native window of its own is the other. Both belong to the thread that made them (each
// is a dispatcher object through its other base), and so does their composition target.
class PresentationSource {
 public:
  virtual ~PresentationSource() = default;
  // The presentation of the root that `element` (which must belong to the calling thread)
  // belongs to, or null while it is connected to none (also while its Window is not shown).
  static PresentationSource* FromVisual(const FrameworkElement* element);

  virtual FrameworkElement* RootVisual() const = 0;
  virtual CompositionTarget* GetCompositionTarget() = 0;
  // UI thread: measures and arranges the tree and raises SizeChanged; repeats while handlers
  // change sizes or the tree (at most kMaxLayoutRounds times). Raises no Loaded: that is posted
  // (FrameworkElement). Does nothing while nothing is presented.
  void UpdateLayout();
  static constexpr int kMaxLayoutRounds = 16;
  void InvalidateLayout() noexcept { layoutValid_ = false; }
  bool IsLayoutValid() const noexcept { return layoutValid_; }

 protected:
  // The size that the root element is given.
  virtual Size ClientSize() const = 0;
  // Shows `root` (which has no parent), invalidates layout and posts its Loaded broadcast.
  void Present(FrameworkElement& root);
  // Stops showing `root` and posts its Unloaded broadcast.
  void Unpresent(FrameworkElement& root);
  // For a destructor: stops showing `root` without raising anything.
  static void ForgetPresentation(FrameworkElement& root) noexcept { root.presentedBy_ = nullptr; }

 private:
  bool layoutValid_ = false;
};

// A presented root in a native window that is not a Window. Setting a root visual presents it
// and runs a layout pass; its root gets the source's size (or its own Width/Height where set).
class HwndSource : public runtime::Object, public DispatcherObject, public PresentationSource {
 public:
  HwndSource(double width, double height, double deviceScale);
  ~HwndSource() override;

  void SetRootVisual(runtime::Ref<FrameworkElement> root);
  FrameworkElement* RootVisual() const override {
    VerifyAccess();
    return root_.get();
  }
  CompositionTarget* GetCompositionTarget() override {
    VerifyAccess();
    return &target_;
  }
  void SetSize(double width, double height);

 protected:
  Size ClientSize() const override { return size_; }

 private:
  runtime::Ref<FrameworkElement> root_;
  CompositionTarget target_;
  Size size_;
};

}  // namespace platform::wpf
