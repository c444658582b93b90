// The README's application, complete: one video control in a window, fed by the renderer
// stand-in's sample engine. Exits with 0 only if video reached the control and its registration
// was gone once the control was dropped.

// [README: Using the control]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "orvex/DX9VideoControl.h"
#include "platform/runtime/GC.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "renderer/Registrations.h"
#include "renderer/SampleEngine.h"

using ORVEX::UI::WPF::DX9VideoControl;
using platform::runtime::GC;
using platform::runtime::New;

int main() {
  // The renderer library: here the stand-in's sample engine, rendering on threads of its own.
  renderer::SampleEngine engine({});
  engine.Start();

  // Everything else runs on the UI thread, this one.
  auto window = New<platform::wpf::Window>();
  auto canvas = New<platform::wpf::Canvas>();
  window->SetWidth(640);
  window->SetHeight(360);
  window->SetContent(canvas);

  // 1. Optionally, before the first control is loaded, fix the video path for the process.
  //    Left alone, the first control that is loaded probes the hardware.
  DX9VideoControl::SetMode(DX9VideoControl::kDXVAHDMode);

  // 2. Create the control and place it inside the Window; layout sizes it like any element.
  auto video = New<DX9VideoControl>();
  video->SetWidth(640);
  video->SetHeight(360);
  canvas->Children().Add(video);
  window->Show();
  // Loaded is posted through the dispatcher, as WPF posts it: the first turn loads the control,
  // which creates its presenter.
  auto& dispatcher = platform::wpf::Dispatcher::CurrentDispatcher();
  dispatcher.ProcessQueue();

  // 3. Once loaded, Handle() is the id under which this display is registered with the
  //    renderer library (-1 while there is none); hand it to the renderer.
  const std::intptr_t display = video->Handle();

  // The UI thread's loop, a second of it: queued work, layout, one composition frame.
  for (int frame = 0; frame < 60; ++frame) {
    dispatcher.ProcessQueue();
    window->UpdateLayout();
    platform::wpf::FrameClock::Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }

  // The control leaves the window and is dropped; once the collector has finalised its
  // presenter, the registration is gone.
  canvas->Children().Clear();
  video.reset();
  window->Close();
  dispatcher.ProcessQueue();
  GC::Collect();
  GC::WaitForPendingFinalizers();

  const std::size_t registrationsLeft = renderer::Registrations::ActiveCount();
  const auto stats = engine.Stats();
  engine.Stop();
  const unsigned long long delivered = stats.empty() ? 0 : stats[0].surfacesDelivered;
  std::printf("display %lld: %llu surfaces delivered; %zu registrations left\n",
              static_cast<long long>(display), delivered, registrationsLeft);
  return display > 0 && delivered > 0 && registrationsLeft == 0 ? 0 : 1;
}
// [README: end]
