#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/wpf/FrameworkElement.h"
#include "platform/wpf/PresentationSource.h"

namespace platform::wpf {

class Window;
namespace testing {
void RecreateNativeWindow(Window& window);
}  // namespace testing

// A top-level window. It gets a native handle and a presentation when shown (handle 0 before);
// its content fills its client area. A shown window stays alive until it is closed. Its client
// size is its Width/Height, or its content's own size where they are not set. A closed window
// cannot be shown again.
class Window : public FrameworkElement, public PresentationSource {
 public:
  Window();
  ~Window() override;

  FrameworkElement* Content() const {
    VerifyAccess();
    return content_.get();
  }
  void SetContent(runtime::Ref<FrameworkElement> content);

  // Presents the window and runs a layout pass; Loaded is posted. InvalidOperationException once
  // closed.
  void Show();
  // Gives up the handle and the presentation; Unloaded is posted for the tree.
  void Close();
  bool IsShown() const {
    VerifyAccess();
    return handle_ != 0;
  }
  // Above 2^32 on x86-64; on 32-bit x86 every other window's has the top bit set. Code that
  // keeps a handle as 32 bits must truncate and sign-extend, as the platform's conversion does.
  std::intptr_t NativeHandle() const {
    VerifyAccess();
    return handle_;
  }

  // The monitor's scale (1.0 is 96 dpi); may change while shown.
  void SetDeviceScale(double scale);
  double DeviceScale() const {
    VerifyAccess();
    return deviceScale_;
  }

  // The Window that holds `element` (which must belong to the calling thread), or null.
  static Window* GetWindow(const FrameworkElement* element);

  FrameworkElement* RootVisual() const override;
  // Null while the window is not shown.
  CompositionTarget* GetCompositionTarget() override;
  // Both bases have one; the window is the root of its own tree, so they mean the same here.
  using PresentationSource::InvalidateLayout;

 protected:
  void ForEachChild(const std::function<void(FrameworkElement&)>& visit) const override;
  Size NaturalSize() const override;
  void ArrangeChildren() override;
  Window* AsWindow() override { return this; }
  Size ClientSize() const override;

 private:
  friend void testing::RecreateNativeWindow(Window& window);

  runtime::Ref<FrameworkElement> content_;
  std::intptr_t handle_ = 0;
  double deviceScale_ = 1.0;
  std::unique_ptr<CompositionTarget> target_;
  bool closed_ = false;
  runtime::Ref<Window> keepOpen_;  // set while shown
};

class WindowInteropHelper {
 public:
  // ArgumentNullException for a null window.
  explicit WindowInteropHelper(Window* window);
  // The window's thread: the native handle, 0 while the window has none.
  std::intptr_t Handle() const;

 private:
  Window* window_;
};

namespace testing {
// Gives a shown window a new native window, and so a new handle, as the platform does when it
// recreates a window's native window; the window keeps its tree and presentation.
// InvalidOperationException for a window that is not shown.
void RecreateNativeWindow(Window& window);
// Runs `seam` once, on the calling thread, the next time that thread reads a window's handle
// through WindowInteropHelper, before the handle is read: a test stops a UI thread there.
void OnNextHandleRead(std::function<void()> seam);
}  // namespace testing

}  // namespace platform::wpf
