#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "examples/player/Framebuffer.h"
#include "examples/player/PlayerOptions.h"
#include "renderer/ControlStats.h"

namespace player {

// One video host of a run.
struct HostReport {
  int index = 0;                       // 1 upward, in load order
  std::string presenter;               // "DX9Ex", "DXVA-HD" or "none"
  std::intptr_t id = -1;               // the host's Handle()
  PixelRect rect;                      // the host in the picture, device pixels
  std::uint64_t framesComposed = 0;    // presentations of its image
  std::uint64_t surfacesAttached = 0;  // back-buffer changes of its image
  bool hasEngineStats = false;
  renderer::ControlStats engine;  // what the engine did for its presenter
};

struct PlayerReport {
  int exitCode = 0;
  std::string failure;  // why the run failed, when it did

  std::vector<HostReport> hosts;
  std::uint64_t frames = 0;
  double seconds = 0;
  double achievedFps = 0;
  // UI-thread time per frame, milliseconds: in our controls (frame handlers and their queued
  // work, without the renderer's renderFrame), in renderFrame, in layout.
  double controlsMsPerFrame = 0;
  double rendererMsPerFrame = 0;
  double layoutMsPerFrame = 0;
  double controlsShare = 0;  // of the UI thread's wall time

  std::int64_t memoryPressureAtEnd = 0;  // before shut-down
  std::int64_t memoryPressureAfterShutdown = 0;
  std::size_t registrationsLeft = 0;
  std::size_t renderersRunning = 0;
  std::size_t ledgerLive = 0;
  std::size_t ledgerViolations = 0;
  bool shutdownClean = false;

  std::vector<std::string> errorLines;  // log lines at levels 2 and 4

  Framebuffer picture;  // the window composed after the last frame
  std::string snapshotPath;

  // --window: the last picture shown and what the window showed, read back.
  std::uint64_t windowFrames = 0;
  Framebuffer windowShown;
  Framebuffer windowReadBack;
};

// Runs the player on the calling thread, which becomes the UI thread; the progress line and the
// final report go to `out`. Once per process: the video mode and the registrations are the
// process's.
PlayerReport RunPlayer(const PlayerOptions& options, std::ostream& out);

// The command line: parses `args` (without the program name), runs, reports. 0 on success, 1
// when the run failed, 2 for bad arguments.
int PlayerMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace player
