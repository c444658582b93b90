/*
 * Turns the command line into a PlayerOptions, and holds the names and help text that go with it.
 * ParseOptions walks the arguments from left to right, looks each option up in one table and calls
 * the function stored there, which checks the text and writes the field. Such a function answers
 * with an error text, or with an empty string when the value was taken. The first error ends the
 * parsing, and options are handed out only when every argument was accepted, so a half-filled set
 * does not reach the caller.
 */
#include "examples/player/PlayerOptions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace player {

namespace {

// Ranges keep every run meaningful and its buffers of sane size.
constexpr double kMinScale = 0.5;
// This limit and those below are typed out again in the error messages, and some in the help text,
// so a change here needs one there.
constexpr double kMaxScale = 4.0;
constexpr double kMaxSeconds = 3600;
constexpr std::int64_t kMaxFrames = 1000000;
constexpr double kMinSide = 64;
constexpr double kMaxSide = 4096;

// Accepts the text only if all of it is a number: from_chars stops at the first character it
// cannot use, so "30fps" leaves ptr short of the end and fails, as do an empty text, a leading
// space and a leading plus.
bool ParseDouble(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan". A NaN would pass the callers' range tests, as each
  // comparison with it is false.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Whole numbers only: "2.5" stops at the point and fails, and a value too large for 64 bits gives
// an error code rather than a wrapped number.
bool ParseInteger(const std::string& text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Splits at the first lower-case x: "1280x720" becomes 1280 and 720, while "1280X720" fails. A
// failure may leave `size` half written, for the width is stored before the height is read.
bool ParseSize(const std::string& text, SizeDip& size) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos)
    return false;
  return ParseDouble(text.substr(0, x), size.width) &&
         ParseDouble(text.substr(x + 1), size.height) && size.width >= kMinSide &&
         size.width <= kMaxSide && size.height >= kMinSide && size.height <= kMaxSide;
}

std::string Bad(const std::string& option, const std::string& value, const std::string& want) {
  return "invalid value '" + value + "' for " + option + ": expected " + want;
}

}  // namespace

// The names serve both ways: ApplyMode compares the user's text with them, so changing one changes
// what --mode accepts.
const char* ModeName(VideoMode mode) {
  switch (mode) {
    case VideoMode::kAuto:
      return "auto";
    case VideoMode::kDX9:
      return "dx9";
    case VideoMode::kDXVAHD:
      return "dxvahd";
    case VideoMode::kMixed:
      return "mixed";
  }
  return "?";
}

const char* AdapterName(Adapter adapter) {
  return adapter == Adapter::kDXVAHD ? "dxvahd" : "dx9";
}

// The literals form one text, broken only where kMaxHosts and kMaxFps are streamed in. Other
// ranges, defaults and exit codes are plain words here and have to be kept in step by hand with
// the constants and the option functions.
std::string Usage() {
  std::ostringstream out;
  out << "usage: orvex-player [options]      (--opt value and --opt=value both work)\n"
         "Shows the sample engine's streams in a window of video hosts, measures the UI\n"
         "thread's frame work and what each host shows, and writes the window as a PNG.\n"
         "  --hosts N        video hosts in a grid that fills the window, 1.."
      << kMaxHosts
      << " (default 4)\n"
         "  --mode M         auto | dx9 | dxvahd | mixed (default mixed: the mode changes\n"
         "                   between host loads, so both presenter kinds run)\n"
         "  --adapter A      what the hardware probe finds: dxvahd (DXVA-HD capable, the\n"
         "                   default) | dx9 (Direct3D 9Ex only)\n"
         "  --scale S        device scale, 0.5..4 (default 1; 1.5 is 144 dpi)\n"
         "  --fps F          composition frames per second, 1.."
      << kMaxFps
      << " (default 60)\n"
         "  --seconds T      run time in seconds, up to 3600 (default 5)\n"
         "  --frames N       run N frames instead, 1..1000000\n"
         "  --size WxH       window size in device-independent units (default 1280x720)\n"
         "  --resize WxH     resize the window to WxH halfway through the run\n"
         "  --snapshot PATH  PNG written at the end (default player.png)\n"
         "  --no-snapshot    write no PNG\n"
         "  --json PATH      write the report's figures as JSON to PATH, with the run's\n"
         "                   context (options, build, machine, load)\n"
         "  --csv PATH       write one row per measured frame and one per host and second\n"
         "  --repetitions N  run N times, hosts rebuilt each time, and print each run and\n"
         "                   the spread of their figures (1..100, default 1)\n"
         "  --min-fps R      exit with 3 when the measured rate is below R frames/s\n"
         "  --window         show the picture live in a window (SDL2); needs a display\n"
         "  --log PATH       write every log line with its level to PATH\n"
         "  --no-progress    no updating progress line\n"
         "  --ui-cpu         the UI thread alone on the first CPU allowed, the run's other\n"
         "                   threads on the rest (Linux, two CPUs or more)\n"
         "  --double-rendering P  raise Rendering twice for a frame with probability P,\n"
         "                   0..1, as the platform may (default 0)\n"
         "  --lose-device-every S\n"
         "                   every S seconds (0.1..3600) what a display change does: the front\n"
         "                   buffer goes, the render thread stalls for 50 ms in one image's copy\n"
         "                   (the hosts take turns), every Direct3D device is removed, and the\n"
         "                   front buffer comes back (our own Direct3D only)\n"
         "  --help           this text\n"
         "Ctrl-C, SIGTERM and SIGHUP stop the run early; the report and the files are still\n"
         "written. Closing the window ends the run as if it had run its time.\n"
         "Exit codes: 0 done, 1 the run failed, 2 bad arguments or an output that cannot be\n"
         "written, 3 below --min-fps, 130 stopped early by a signal.\n\n"
      << Legend();
  return out.str();
}

std::string Legend() {
  return "The report:\n"
         "  threads      where the UI thread and the run's other threads ran\n"
         "  rate         composition frames per second after the warm-up (the first fifth\n"
         "               of the frames, at most half a second), against the target --fps\n"
         "  frame work   UI-thread time of one frame: queued work, layout and the frame\n"
         "               clock (its handlers: our controls and renderFrame; then handing\n"
         "               the dirty images to the render thread); p50/p95/p99/max in ms\n"
         "               over the frames after the warm-up\n"
         "  late         frames whose frame work took longer than the frame period\n"
         "  UI thread    shares of the measured wall time: busy (frame work plus the\n"
         "               player's own composition wait, stamp read-back and window); our\n"
         "               controls (queued work and frame handlers, less the renderer's\n"
         "               own renderFrame time, and the frame clock's hand-over of the\n"
         "               dirty images to the render thread; both parts are also given\n"
         "               apart); renderFrame; layout; composition wait\n"
         "               (after each frame's sleep the player waits until the render\n"
         "               thread has composed the frame, to read what it showed; an\n"
         "               application would not wait)\n"
         "  render       the render thread, where the D3DImage back-to-front copies run:\n"
         "    thread     busy (its time composing, as a share of the wall time),\n"
         "               passes/s (frames it composed) and image copies/s\n"
         "Per host:\n"
         "  host kind id the host in load order, its presenter and Handle(); the row\n"
         "               'all' is every host together: src/s and shown/s their means,\n"
         "               repeats and skipped their sums, latency over all their images\n"
         "  src/s        the stream's own frame rate at its source\n"
         "  shown/s      new images the host showed per second (read from the stamp the\n"
         "               engine writes into every image's first pixels)\n"
         "  repeats      composition frames that showed the image of the frame before\n"
         "  skipped      source frames that the host never showed\n"
         "  latency      source to display in ms, p50/p95/max: from the source thread\n"
         "               finishing a frame to the end of the render thread's pass that\n"
         "               first showed it\n"
         "  errors       the host's log lines at levels error (2) and warning (4)\n"
         "Memory pressure is the collector's total in MB; log levels: info 2048, warning 4,\n"
         "error 2.\n";
}

namespace {

// One option of the command line: its name, whether it takes a value, and what it does with
// it. `apply` returns the error for a bad value, or an empty string.
struct OptionEntry {
  const char* name;
  bool takesValue;
  // Given the option's name because some functions serve several options. As a plain function
  // pointer it takes a lambda only if that captures nothing.
  std::string (*apply)(PlayerOptions& options, const std::string& option, const std::string& text);
};

// Returns the empty string that means success, so a table entry can return this call directly. The
// value is a parameter because --no-progress clears its field where --window sets one.
std::string Flag(bool PlayerOptions::*field, bool value, PlayerOptions& options) {
  options.*field = value;
  return {};
}

// The range is tested on the 64-bit number before it is narrowed to int, so a huge value is
// refused rather than cut down to one that looks valid.
std::string ApplyHosts(PlayerOptions& o, const std::string& option, const std::string& text) {
  std::int64_t n = 0;
  if (!ParseInteger(text, n) || n < 1 || n > kMaxHosts)
    return Bad(option, text, "a whole number from 1 to " + std::to_string(kMaxHosts));
  o.hosts = static_cast<int>(n);
  return {};
}

// Compares whole names, case included, so "DX9" is refused. A new mode has to be added to this
// list as well as to ModeName().
std::string ApplyMode(PlayerOptions& o, const std::string& option, const std::string& text) {
  for (const VideoMode mode :
       {VideoMode::kAuto, VideoMode::kDX9, VideoMode::kDXVAHD, VideoMode::kMixed}) {
    if (text == ModeName(mode)) {
      o.mode = mode;
      return {};
    }
  }
  return Bad(option, text, "auto, dx9, dxvahd or mixed");
}

std::string ApplyAdapter(PlayerOptions& o, const std::string& option, const std::string& text) {
  for (const Adapter adapter : {Adapter::kDXVAHD, Adapter::kDX9Only}) {
    if (text == AdapterName(adapter)) {
      o.adapter = adapter;
      return {};
    }
  }
  return Bad(option, text, "dxvahd or dx9");
}

// Parses straight into the field, so a refused 9 is already stored there when the error is
// returned. It goes no further, because ParseOptions hands out no options after an error.
std::string ApplyScale(PlayerOptions& o, const std::string& option, const std::string& text) {
  if (!ParseDouble(text, o.scale) || o.scale < kMinScale || o.scale > kMaxScale)
    return Bad(option, text, "a number from 0.5 to 4");
  return {};
}

// The limit is kMaxFps, but the message spells out 240, here and for --min-fps, so both must
// follow a change.
std::string ApplyFps(PlayerOptions& o, const std::string& option, const std::string& text) {
  if (!ParseDouble(text, o.fps) || o.fps < 1 || o.fps > kMaxFps)
    return Bad(option, text, "a number from 1 to 240");
  return {};
}

// Parsed into a local first: minFps stays unset unless the rate is accepted, and while it is unset
// no rate counts as too low.
std::string ApplyMinFps(PlayerOptions& o, const std::string& option, const std::string& text) {
  double rate = 0;
  if (!ParseDouble(text, rate) || rate <= 0 || rate > kMaxFps)
    return Bad(option, text, "a number above 0, up to 240");
  o.minFps = rate;
  return {};
}

std::string ApplySeconds(PlayerOptions& o, const std::string& option, const std::string& text) {
  if (!ParseDouble(text, o.seconds) || o.seconds <= 0 || o.seconds > kMaxSeconds)
    return Bad(option, text, "a number of seconds above 0, up to 3600");
  return {};
}

std::string ApplyFrames(PlayerOptions& o, const std::string& option, const std::string& text) {
  std::int64_t n = 0;
  if (!ParseInteger(text, n) || n < 1 || n > kMaxFrames)
    return Bad(option, text, "a whole number from 1 to 1000000");
  o.frames = n;
  return {};
}

std::string ApplyLoseDeviceEvery(PlayerOptions& o, const std::string& option,
                                 const std::string& text) {
  double every = 0;
  if (!ParseDouble(text, every) || every < 0.1 || every > kMaxSeconds)
    return Bad(option, text, "a number of seconds from 0.1 to 3600");
  o.loseDeviceEvery = every;
  return {};
}

std::string ApplyDoubleRendering(PlayerOptions& o, const std::string& option,
                                 const std::string& text) {
  if (!ParseDouble(text, o.doubleRendering) || o.doubleRendering < 0 || o.doubleRendering > 1)
    return Bad(option, text, "a probability from 0 to 1");
  return {};
}

std::string ApplyRepetitions(PlayerOptions& o, const std::string& option, const std::string& text) {
  std::int64_t n = 0;
  if (!ParseInteger(text, n) || n < 1 || n > kMaxRepetitions)
    return Bad(option, text, "a whole number from 1 to " + std::to_string(kMaxRepetitions));
  o.repetitions = static_cast<int>(n);
  return {};
}

// Serves --size and --resize. The text is parsed into a local, so a refused value leaves resize
// unset. Any name other than --size lands in resize, which matters when adding a table entry.
std::string ApplySize(PlayerOptions& o, const std::string& option, const std::string& text) {
  SizeDip size;
  if (!ParseSize(text, size))
    return Bad(option, text, "WIDTHxHEIGHT, each from 64 to 4096");
  (option == "--size" ? o.size : o.resize.emplace()) = size;
  return {};
}

// Four options share this function and the name picks the field, with --csv as the last case:
// another path option routed here without its own test would overwrite csvPath. An empty text, as
// from "--json=", is refused because an empty path means that no file is wanted.
std::string ApplyPath(PlayerOptions& o, const std::string& option, const std::string& text) {
  if (text.empty())
    return "empty path for " + option;
  (option == "--snapshot" ? o.snapshot
   : option == "--log"    ? o.logPath
   : option == "--json"   ? o.jsonPath
                          : o.csvPath) = text;
  return {};
}

// --help is absent because ParseOptions handles it before the lookup. ApplySize and ApplyPath
// compare the names written here, so a renamed entry has to be renamed there too.
const OptionEntry kOptions[] = {
    {"--hosts", true, &ApplyHosts},
    {"--mode", true, &ApplyMode},
    {"--adapter", true, &ApplyAdapter},
    {"--scale", true, &ApplyScale},
    {"--fps", true, &ApplyFps},
    {"--min-fps", true, &ApplyMinFps},
    {"--seconds", true, &ApplySeconds},
    {"--frames", true, &ApplyFrames},
    {"--repetitions", true, &ApplyRepetitions},
    {"--double-rendering", true, &ApplyDoubleRendering},
    {"--lose-device-every", true, &ApplyLoseDeviceEvery},
    {"--size", true, &ApplySize},
    {"--resize", true, &ApplySize},
    {"--snapshot", true, &ApplyPath},
    {"--log", true, &ApplyPath},
    {"--json", true, &ApplyPath},
    {"--csv", true, &ApplyPath},
    {"--window", false,
     [](PlayerOptions& o, const std::string&, const std::string&) {
       return Flag(&PlayerOptions::window, true, o);
     }},
    {"--no-progress", false,
     [](PlayerOptions& o, const std::string&, const std::string&) {
       return Flag(&PlayerOptions::progress, false, o);
     }},
    {"--ui-cpu", false,
     [](PlayerOptions& o, const std::string&, const std::string&) {
       return Flag(&PlayerOptions::uiCpu, true, o);
     }},
    {"--no-snapshot", false,
     [](PlayerOptions& o, const std::string&, const std::string&) {
       // An empty path is what turns the PNG off; a --snapshot later on the command line turns it
       // on again.
       o.snapshot.clear();
       return std::string();
     }},
};

// Matches full names only, so "--frame" is unknown rather than short for --frames.
const OptionEntry* FindOption(const std::string& name) {
  for (const OptionEntry& entry : kOptions) {
    if (name == entry.name)
      return &entry;
  }
  return nullptr;
}

}  // namespace

// At most ten significant digits, without trailing zeros: 60 gives "60" and 0.1 + 0.2 gives "0.3".
// The longest number, with sign, point and exponent, takes 17 characters and fits the buffer.
std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Fills a local set and copies it to the result at the very end; each earlier return leaves
// result.options empty, with either help or an error set. When an option is repeated, the later
// value overwrites the earlier.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  PlayerOptions options;
  options.given = args;
  bool sawSeconds = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // "--opt=value" is "--opt value".
    std::string option = args[i];
    std::optional<std::string> inlineValue;
    // "--fps=30" splits at position 5 into "--fps" and "30". Only the first '=' counts, so
    // "--csv=a=b.csv" names the file a=b.csv.
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != std::string::npos) {
      inlineValue = option.substr(equals + 1);
      option.resize(equals);
    }
    // Ends the parsing at once: arguments after --help are not looked at, but an error in one
    // before it is reported instead.
    if (option == "--help" || option == "-h") {
      if (inlineValue) {
        result.error = option + " takes no value";
        return result;
      }
      result.help = true;
      return result;
    }
    const OptionEntry* entry = FindOption(option);
    if (entry == nullptr) {
      result.error = "unknown option '" + option + "' (see --help)";
      return result;
    }
    std::string text;
    if (!entry->takesValue && inlineValue) {
      result.error = option + " takes no value";
      return result;
    }
    // inlineValue tells an empty value from none: "--log=" passes on an empty text, while "--log"
    // as the last argument is a missing value. Otherwise the next argument is taken as it stands,
    // even with leading dashes, and ++i keeps the loop from reading it as an option.
    if (entry->takesValue) {
      if (inlineValue)
        text = *inlineValue;
      else if (i + 1 < args.size())
        text = args[++i];
      else
        return (result.error = "missing value for " + option, result);
    }
    if (std::string error = entry->apply(options, option, text); !error.empty())
      return (result.error = std::move(error), result);
    // The seconds field holds a number either way, so whether the option was given has to be noted
    // here.
    sawSeconds = sawSeconds || option == "--seconds";
  }
  // Tested after the loop, so the order of the two options does not matter.
  if (sawSeconds && options.frames)
    return (result.error = "give --seconds or --frames, not both", result);
  result.options = options;
  return result;
}

}  // namespace player
