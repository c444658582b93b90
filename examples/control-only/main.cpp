// An application whose own code calls only the control, never the renderer library: the
// package must still link the renderer library that provides the registration imports, after
// the system's libraries that need them.
#include <cstdint>
#include <cstdio>

#include "orvex/DX9VideoControl.h"
#include "platform/runtime/GC.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"

using ORVEX::UI::WPF::DX9VideoControl;
using platform::runtime::GC;
using platform::runtime::New;

int main() {
  auto window = New<platform::wpf::Window>();
  auto canvas = New<platform::wpf::Canvas>();
  window->SetContent(canvas);
  auto video = New<DX9VideoControl>();
  video->SetWidth(320);
  video->SetHeight(180);
  canvas->Children().Add(video);
  window->Show();
  // Loaded is posted, as WPF posts it: this turn loads the control; the probe settles the mode
  // and the presenter registers.
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();

  const std::intptr_t display = video->Handle();
  const std::int32_t mode = DX9VideoControl::Mode();

  canvas->Children().Clear();
  video.reset();
  window->Close();
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  GC::Collect();
  GC::WaitForPendingFinalizers();

  std::printf("display %lld, video mode %d\n", static_cast<long long>(display),
              static_cast<int>(mode));
  return display > 0 && mode != DX9VideoControl::kAutoMode ? 0 : 1;
}
