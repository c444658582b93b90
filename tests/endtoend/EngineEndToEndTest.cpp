#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "orvex/DX9VideoControl.h"
#include "platform/runtime/GC.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/CompositionThread.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Viewbox.h"
#include "platform/wpf/Window.h"
#include "renderer/ControlStats.h"
#include "renderer/Registrations.h"
#include "renderer/RenderTarget.h"
#include "renderer/SampleEngine.h"
#include "renderer/ScaleToFit.h"
#include "renderer/TestPattern.h"
#include "renderer/TestPatternStamp.h"
#include "tests/support/DX9VideoControlTestAccess.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// The whole system with the sample engine, on whatever Direct3D the build has: our own, or on
// Windows the real one, whose surfaces the engine renders on its own threads. What each image
// composes must be, pixel for pixel, the engine's picture of the frame its stamp names.
namespace {

using ORVEX::UI::WPF::DX9VideoControl;
using ORVEX::UI::WPF::DX9VideoControlTestAccess;
using ORVEX::WindowsVideoControl::kDX9ExControlType;
using platform::runtime::New;
using platform::runtime::Ref;

constexpr std::uint32_t kStreamWidth = 160;
constexpr std::uint32_t kStreamHeight = 90;

// Whether this system's DXVA-HD can be asked at all; Wine's dxva2.dll has no DXVAHD_CreateDevice.
bool SystemHasDXVAHD() {
#if defined(_WIN32)
  HMODULE dxva2 = LoadLibraryW(L"dxva2.dll");
  const bool has = dxva2 != nullptr && GetProcAddress(dxva2, "DXVAHD_CreateDevice") != nullptr;
  if (dxva2 != nullptr)
    FreeLibrary(dxva2);
  return has;
#else
  return true;  // our adapter is a capable one unless a test says otherwise
#endif
}

platform::wpf::D3DImage* ImageOf(const DX9VideoControl& host) {
  if (auto* presenter = DX9VideoControlTestAccess::DX9ExPresenter(host)) {
    auto* viewbox = static_cast<const platform::wpf::Viewbox*>(presenter);
    return static_cast<platform::wpf::D3DImage*>(
        static_cast<platform::wpf::Image*>(viewbox->Child())->Source());
  }
  if (auto* presenter = DX9VideoControlTestAccess::DXVAPresenter(host))
    return static_cast<platform::wpf::D3DImage*>(presenter->Source());
  return nullptr;
}

// The engine's picture of `stamp`'s frame of `stream`, as drawn into a surface of the image's
// size.
std::vector<std::uint32_t> EnginePicture(std::uint32_t stream,
                                         const renderer::TestPatternStamp& stamp,
                                         std::uint32_t width, std::uint32_t height) {
  const renderer::TestPattern pattern(stream, kStreamWidth, kStreamHeight);
  std::vector<std::uint32_t> frame(std::size_t{kStreamWidth} * kStreamHeight);
  pattern.Draw(stamp.frame, frame.data(), kStreamWidth);
  std::vector<std::uint32_t> picture(std::size_t{width} * height);
  renderer::ScaleToFit(frame.data(), kStreamWidth, kStreamHeight, picture.data(), width, height,
                       width);
  renderer::TestPatternStamp::Write(stamp, picture.data(), width);
  return picture;
}

struct Case {
  const char* name;
  std::int32_t mode;  // what SetMode is given
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class EngineEndToEndTest : public ::testing::TestWithParam<Case> {};

TEST_P(EngineEndToEndTest, EachImageComposesTheEnginesPictureOfItsStream) {
  DX9VideoControl::SetMode(GetParam().mode);
  auto window = New<platform::wpf::Window>();
  window->SetWidth(700);
  window->SetHeight(400);
  auto canvas = New<platform::wpf::Canvas>();
  window->SetContent(canvas);
  window->Show();

  std::vector<Ref<DX9VideoControl>> hosts;
  for (int i = 0; i < 4; ++i) {
    auto host = New<DX9VideoControl>();
    host->SetWidth(320);
    host->SetHeight(180);
    platform::wpf::Canvas::SetLeft(host.get(), 330.0 * (i % 2));
    platform::wpf::Canvas::SetTop(host.get(), 190.0 * (i / 2));
    canvas->Children().Add(host);
    hosts.push_back(host);
  }
  window->UpdateLayout();
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();  // the posted Loaded

  // The mode the hosts' first load decided (or was given).
  const std::int32_t mode = DX9VideoControlTestAccess::Mode();
  if (GetParam().mode != DX9VideoControl::kAutoMode) {
    EXPECT_EQ(mode, GetParam().mode);
  } else if (!SystemHasDXVAHD()) {
    EXPECT_EQ(mode, DX9VideoControl::kDX9Mode);
  } else {
#if defined(_WIN32)
    // A real adapter may or may not serve the content; either answer is a decision.
    EXPECT_TRUE(mode == DX9VideoControl::kDX9Mode || mode == DX9VideoControl::kDXVAHDMode);
#else
    EXPECT_EQ(mode, DX9VideoControl::kDXVAHDMode);
#endif
  }
  ASSERT_EQ(renderer::Registrations::ActiveCount(), hosts.size());

  renderer::SampleEngine::Options options;
  options.streamWidth = kStreamWidth;
  options.streamHeight = kStreamHeight;
  options.framesPerSecond = {30};  // Direct3D work under Wine goes through one thread
  renderer::SampleEngine engine(options);
  engine.Start();

  // Frames until every image shows a stamped picture, within a bound.
  auto& dispatcher = platform::wpf::Dispatcher::CurrentDispatcher();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto allStamped = [&] {
    for (const auto& host : hosts) {
      platform::wpf::D3DImage* image = ImageOf(*host);
      if (image == nullptr)
        return false;
      const auto front = image->CopyFrontBuffer();
      if (front.width < 7 ||
          !renderer::TestPatternStamp::Read(front.pixels.data(), front.pixels.size()))
        return false;
    }
    return true;
  };
  int frames = 0;
  do {
    dispatcher.ProcessQueue();
    window->UpdateLayout();
    platform::wpf::FrameClock::Tick();
    platform::wpf::CompositionThread::WaitForComposition();
    ++frames;
  } while (!allStamped() && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(allStamped()) << "after " << frames << " frames";

  const std::vector<renderer::ControlStats> stats = engine.Stats();
  for (const auto& host : hosts) {
    const bool dx9ex = DX9VideoControlTestAccess::DX9ExPresenter(*host) != nullptr;
    EXPECT_EQ(dx9ex, mode == DX9VideoControl::kDX9Mode);
    const renderer::ControlStats* control = nullptr;
    for (const auto& s : stats) {
      const bool sameKind = (s.controlType == kDX9ExControlType) == dx9ex;
      if (sameKind && s.controlId == static_cast<std::uint32_t>(host->Handle()))
        control = &s;
    }
    ASSERT_NE(control, nullptr) << "host " << host->Handle();

    platform::wpf::D3DImage* image = ImageOf(*host);
    const auto front = image->CopyFrontBuffer();
    const auto stamp = renderer::TestPatternStamp::Read(front.pixels.data(), front.pixels.size());
    ASSERT_TRUE(stamp.has_value());
    const auto width = static_cast<std::uint32_t>(front.width);
    const auto height = static_cast<std::uint32_t>(front.height);
    EXPECT_EQ(front.pixels, EnginePicture(control->stream, *stamp, width, height))
        << "stream " << control->stream << " frame " << stamp->frame << " at " << width << " x "
        << height;

    // The references on what the image shows, as the surface itself counts them: the engine's
    // and the image's for a Direct3D 9Ex render target, which the presenter only borrows.
    if (dx9ex) {
      EXPECT_EQ(renderer::ReferenceCount(reinterpret_cast<IDirect3DSurface9*>(image->BackBuffer())),
                2u);
    }
  }

  // Leaving: the hosts go, the engine stops, the registrations are gone after a collection.
  canvas->Children().Clear();
  engine.Stop();
  hosts.clear();
  window->Close();
  dispatcher.ProcessQueue();
  for (int i = 0; i < 2; ++i) {
    platform::runtime::GC::Collect();
    platform::runtime::GC::WaitForPendingFinalizers();
  }
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineEndToEndTest,
                         ::testing::Values(Case{"Auto", DX9VideoControl::kAutoMode},
                                           Case{"DX9", DX9VideoControl::kDX9Mode},
                                           Case{"DXVAHD", DX9VideoControl::kDXVAHDMode}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
