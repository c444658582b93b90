#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace player {

enum class VideoMode { kAuto, kDX9, kDXVAHD, kMixed };
enum class Adapter { kDXVAHD, kDX9Only };

struct SizeDip {
  double width = 0;
  double height = 0;
};

// What the command line asked for.
struct PlayerOptions {
  int hosts = 4;
  VideoMode mode = VideoMode::kMixed;
  Adapter adapter = Adapter::kDXVAHD;
  double scale = 1.0;
  double fps = 60;
  double seconds = 5;
  std::optional<std::int64_t> frames;  // set: run this many frames instead of `seconds`
  SizeDip size{1280, 720};
  std::optional<SizeDip> resize;        // set: the window takes this size halfway through
  std::string snapshot = "player.png";  // empty: no snapshot
  bool window = false;
  std::string logPath;           // empty: no log file
  std::string jsonPath;          // empty: no JSON report
  std::string csvPath;           // empty: no CSV of frames and host seconds
  int repetitions = 1;           // runs one after another, hosts rebuilt each time
  std::optional<double> minFps;  // set: a measured rate below it makes the run fail
  bool progress = true;          // the updating line, when the output is a terminal
  bool uiCpu = false;            // set: the UI thread gets a CPU of its own
  double doubleRendering = 0;    // share of frames for which Rendering is raised twice

  // Set: a device loss every this many seconds.
  std::optional<double> loseDeviceEvery;

  std::vector<std::string> given;  // the command line as given, for the JSON's context
};

// The largest grid and the fastest clock the player runs.
inline constexpr int kMaxHosts = 64;
inline constexpr double kMaxFps = 240;
inline constexpr int kMaxRepetitions = 100;

struct ParseResult {
  std::optional<PlayerOptions> options;  // unset on an error or after --help
  std::string error;                     // what was wrong, for the user
  bool help = false;
};

// `args` without the program name.
ParseResult ParseOptions(const std::vector<std::string>& args);
std::string Usage();
// What each figure of the report means, as --help and the README give it.
std::string Legend();
const char* ModeName(VideoMode mode);
const char* AdapterName(Adapter adapter);
// A number as a person gave it: 60, 59.94, 1.5 (no trailing zeros).
std::string NumberText(double value);

}  // namespace player
