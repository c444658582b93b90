#include "examples/player/PlayerOptions.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace player {

namespace {

// Ranges keep every run meaningful and its buffers of sane size.
constexpr int kMaxHosts = 16;
constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 4.0;
constexpr double kMaxFps = 240;
constexpr double kMaxSeconds = 3600;
constexpr std::int64_t kMaxFrames = 1000000;
constexpr double kMinSide = 64;
constexpr double kMaxSide = 4096;

bool ParseDouble(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool ParseInteger(const std::string& text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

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

std::string Usage() {
  std::ostringstream out;
  out << "usage: orvex-player [options]\n"
         "Shows the sample engine's streams in a window of video hosts, composes the window\n"
         "and writes it as a PNG.\n"
         "  --hosts N        video hosts, 1.."
      << kMaxHosts
      << " (default 4: a 2 x 2 grid)\n"
         "  --mode M         auto | dx9 | dxvahd | mixed (default mixed: the mode changes\n"
         "                   between host loads, so both presenter kinds run)\n"
         "  --adapter A      what the hardware probe finds: dxvahd (DXVA-HD capable, the\n"
         "                   default) | dx9 (Direct3D 9Ex only)\n"
         "  --scale S        device scale, 0.5..4 (default 1; 1.5 is 144 dpi)\n"
         "  --fps F          composition frames per second, 1..240 (default 60)\n"
         "  --seconds T      run time in seconds, up to 3600 (default 5)\n"
         "  --frames N       run N frames instead, 1..1000000\n"
         "  --size WxH       window size in device-independent units (default 1280x720)\n"
         "  --resize WxH     resize the window to WxH halfway through the run\n"
         "  --snapshot PATH  PNG written at the end (default player.png)\n"
         "  --no-snapshot    write no PNG\n"
         "  --window         show the picture live in a window (SDL2)\n"
         "  --log PATH       write every log line with its level to PATH\n"
         "  --no-progress    no updating progress line\n"
         "  --help           this text\n";
  return out.str();
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  PlayerOptions options;
  bool sawSeconds = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    auto fail = [&](std::string message) {
      result.error = std::move(message);
      return result;
    };
    // Options that take a value read it here; a missing one is an error of its own.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size())
        return false;
      out = args[++i];
      return true;
    };
    std::string text;
    if (option == "--help" || option == "-h") {
      result.help = true;
      return result;
    } else if (option == "--window") {
      options.window = true;
    } else if (option == "--no-snapshot") {
      options.snapshot.clear();
    } else if (option == "--no-progress") {
      options.progress = false;
    } else if (option == "--hosts" || option == "--mode" || option == "--adapter" ||
               option == "--scale" || option == "--fps" || option == "--seconds" ||
               option == "--frames" || option == "--size" || option == "--resize" ||
               option == "--snapshot" || option == "--log") {
      if (!value(text))
        return fail("missing value for " + option);
      if (option == "--hosts") {
        std::int64_t n = 0;
        if (!ParseInteger(text, n) || n < 1 || n > kMaxHosts)
          return fail(Bad(option, text, "a whole number from 1 to " + std::to_string(kMaxHosts)));
        options.hosts = static_cast<int>(n);
      } else if (option == "--mode") {
        if (text == "auto")
          options.mode = VideoMode::kAuto;
        else if (text == "dx9")
          options.mode = VideoMode::kDX9;
        else if (text == "dxvahd")
          options.mode = VideoMode::kDXVAHD;
        else if (text == "mixed")
          options.mode = VideoMode::kMixed;
        else
          return fail(Bad(option, text, "auto, dx9, dxvahd or mixed"));
      } else if (option == "--adapter") {
        if (text == "dxvahd")
          options.adapter = Adapter::kDXVAHD;
        else if (text == "dx9")
          options.adapter = Adapter::kDX9Only;
        else
          return fail(Bad(option, text, "dxvahd or dx9"));
      } else if (option == "--scale") {
        if (!ParseDouble(text, options.scale) || options.scale < kMinScale ||
            options.scale > kMaxScale)
          return fail(Bad(option, text, "a number from 0.5 to 4"));
      } else if (option == "--fps") {
        if (!ParseDouble(text, options.fps) || options.fps < 1 || options.fps > kMaxFps)
          return fail(Bad(option, text, "a number from 1 to 240"));
      } else if (option == "--seconds") {
        if (!ParseDouble(text, options.seconds) || options.seconds <= 0 ||
            options.seconds > kMaxSeconds)
          return fail(Bad(option, text, "a number of seconds above 0, up to 3600"));
        sawSeconds = true;
      } else if (option == "--frames") {
        std::int64_t n = 0;
        if (!ParseInteger(text, n) || n < 1 || n > kMaxFrames)
          return fail(Bad(option, text, "a whole number from 1 to 1000000"));
        options.frames = n;
      } else if (option == "--size" || option == "--resize") {
        SizeDip size;
        if (!ParseSize(text, size))
          return fail(Bad(option, text, "WIDTHxHEIGHT, each from 64 to 4096"));
        (option == "--size" ? options.size : options.resize.emplace()) = size;
      } else if (option == "--snapshot" || option == "--log") {
        if (text.empty())
          return fail("empty path for " + option);
        (option == "--snapshot" ? options.snapshot : options.logPath) = text;
      }
    } else {
      return fail("unknown option '" + option + "' (see --help)");
    }
  }
  if (sawSeconds && options.frames)
    return (result.error = "give --seconds or --frames, not both", result);
  result.options = options;
  return result;
}

}  // namespace player
