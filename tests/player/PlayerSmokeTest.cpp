#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "ScratchDirectory.h"
#include "examples/player/Player.h"
#include "examples/player/PngFile.h"
#include "platform/wpf/CompositionTarget.h"
#include "renderer/TestPattern.h"

namespace player {
namespace {

// Where stream pictures of `width` x `height` land in a host: both presenter kinds fit them
// uniformly and centre them (the Viewbox for Direct3D 9Ex, the engine's scaling for DXVA-HD).
PixelRect VideoRect(const PixelRect& host, double width, double height) {
  const double fit = std::min(host.width / width, host.height / height);
  const int w = static_cast<int>(std::lround(width * fit));
  const int h = static_cast<int>(std::lround(height * fit));
  return {host.x + (host.width - w) / 2, host.y + (host.height - h) / 2, w, h};
}

TEST(PlayerSmokeTest, MixedHostsShowTheirOwnStreamsAndShutDownClean) {
  PlayerOptions options;
  options.frames = 60;
  const testing::ScratchDirectory files;
  options.snapshot = files.Path("player-smoke.png");
  std::ostringstream out;

  const PlayerReport report = RunPlayer(options, out);

  EXPECT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  std::string error;
  const std::optional<Framebuffer> png = PngFile::Read(options.snapshot, error);
  ASSERT_TRUE(png) << error;
  EXPECT_EQ(png->width, 1280);
  EXPECT_EQ(png->height, 720);
  EXPECT_EQ(png->pixels, report.picture.pixels) << "the PNG is not the composed window";

  ASSERT_EQ(report.hosts.size(), 4u);
  for (const HostReport& host : report.hosts) {
    SCOPED_TRACE("host " + std::to_string(host.index));
    // Mixed mode alternates, starting with Direct3D 9Ex.
    EXPECT_EQ(host.presenter, host.index % 2 == 1 ? "DX9Ex" : "DXVA-HD");
    ASSERT_TRUE(host.hasEngineStats);
    EXPECT_EQ(host.engine.stream, static_cast<std::uint32_t>(host.index));
    EXPECT_GT(host.framesComposed, 0u);
    EXPECT_GT(host.surfacesAttached, 0u);
    EXPECT_GT(host.engine.renderFrameCalls, 0u);
    EXPECT_EQ(host.engine.renderFrameFailures, 0u);

    const PixelRect video = VideoRect(host.rect, host.engine.streamWidth, host.engine.streamHeight);
    const int x = video.x + static_cast<int>(video.width * renderer::TestPattern::kSwatchX);
    const int y = video.y + static_cast<int>(video.height * renderer::TestPattern::kSwatchY);
    EXPECT_EQ(png->At(x, y), renderer::TestPattern::StreamColour(host.engine.stream))
        << "at " << x << ", " << y;
  }

  EXPECT_TRUE(report.errorLines.empty()) << report.errorLines.front();
  EXPECT_EQ(report.registrationsLeft, 0u);
  EXPECT_EQ(report.renderersRunning, 0u);
  EXPECT_EQ(report.ledgerLive, 0u);
  EXPECT_EQ(report.ledgerViolations, 0u);
}

// With Rendering raised twice for about half the frames, as the platform may: the DXVA-HD hosts
// render on every raise, and the run still shows video, logs no error and gives everything back.
TEST(PlayerSmokeTest, FramesRaisedTwiceAtRandomShowVideoAndShutDownClean) {
  PlayerOptions options;
  options.frames = 60;
  options.snapshot.clear();
  options.doubleRendering = 0.5;
  std::ostringstream out;
  const PlayerReport report = RunPlayer(options, out);
  platform::wpf::FrameClock::RepeatFramesAtRandom(0, 0);

  EXPECT_EQ(report.exitCode, 0) << report.failure << "\n" << out.str();
  ASSERT_EQ(report.hosts.size(), 4u);
  for (const HostReport& host : report.hosts) {
    SCOPED_TRACE("host " + std::to_string(host.index));
    EXPECT_GT(host.framesComposed, 0u);
    EXPECT_GT(host.surfacesAttached, 0u);
    if (host.presenter == "DXVA-HD") {
      EXPECT_GT(host.engine.renderFrameCalls, 60u) << "one render per raise";
    }
  }
  // A repeat's render can meet the render thread still copying the image that the first raise
  // marked: the sample engine cannot lock its render target then (its "no surface" error, 3),
  // and the Direct3D 9Ex presenter logs it and retries on later frames, logging the recovery,
  // as it does for any renderFrame failure. No other line is expected.
  int targetBusy = 0;
  int recovered = 0;
  for (const std::string& line : report.errorLines) {
    if (line.ends_with("DX9ExVideoControl::onRendering error rendering frame 3")) {
      ++targetBusy;
    } else if (line.ends_with("DX9ExVideoControl::onRendering recreated video objects.")) {
      ++recovered;
    } else {
      ADD_FAILURE() << line;
    }
  }
  EXPECT_LE(recovered, targetBusy);
  RecordProperty("renderTargetBusy", targetBusy);
  EXPECT_EQ(report.registrationsLeft, 0u);
  EXPECT_EQ(report.ledgerLive, 0u);
  EXPECT_EQ(report.ledgerViolations, 0u);
  EXPECT_EQ(report.memoryPressureAfterShutdown, 0);
}

}  // namespace
}  // namespace player
