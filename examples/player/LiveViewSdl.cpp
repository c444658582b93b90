#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "examples/player/LiveView.h"

namespace player {

namespace {

// Room left for the window's frame and the desktop's panels.
constexpr int kScreenMargin = 64;

struct Size {
  int width;
  int height;
};

// The window size for a picture: the picture's own, or scaled down uniformly to fit the screen.
Size WindowSizeFor(int width, int height) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
    return {width, height};
  const int roomWidth = std::max(64, usable.w - kScreenMargin);
  const int roomHeight = std::max(64, usable.h - kScreenMargin);
  if (width <= roomWidth && height <= roomHeight)
    return {width, height};
  const double fit =
      std::min(static_cast<double>(roomWidth) / width, static_cast<double>(roomHeight) / height);
  return {std::max(1, static_cast<int>(width * fit)), std::max(1, static_cast<int>(height * fit))};
}

class SdlLiveView final : public LiveView {
 public:
  SdlLiveView(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, int width,
              int height)
      : window_(window), renderer_(renderer), texture_(texture), width_(width), height_(height) {}

  ~SdlLiveView() override {
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    // The player is SDL's only user: SDL_Quit also lets go of what the video subsystem's helpers
    // (D-Bus among them) keep for the process.
    SDL_Quit();
  }

  void Show(const Framebuffer& picture) override {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT)
        closeRequested_ = true;
    }
    if (picture.width != width_ || picture.height != height_) {
      // The window follows the picture (after --resize), so that it is shown unstretched.
      SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   picture.width, picture.height);
      width_ = picture.width;
      height_ = picture.height;
      const Size size = WindowSizeFor(width_, height_);
      SDL_SetWindowSize(window_, size.width, size.height);
    }
    if (texture_ == nullptr)
      return;
    SDL_UpdateTexture(texture_, nullptr, picture.pixels.data(),
                      picture.width * static_cast<int>(sizeof(std::uint32_t)));
    // Whatever size the window has now, the picture keeps its aspect ratio, centred.
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const double fit = std::min(static_cast<double>(outputWidth) / picture.width,
                                static_cast<double>(outputHeight) / picture.height);
    const int shownWidth = static_cast<int>(picture.width * fit + 0.5);
    const int shownHeight = static_cast<int>(picture.height * fit + 0.5);
    const SDL_Rect target{(outputWidth - shownWidth) / 2, (outputHeight - shownHeight) / 2,
                          shownWidth, shownHeight};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
  }

  bool CloseRequested() const override { return closeRequested_; }

  Framebuffer ReadBack() override {
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0)
      return {};
    Framebuffer shown(width, height, 0);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shown.pixels.data(),
                             width * static_cast<int>(sizeof(std::uint32_t))) != 0) {
      return {};
    }
    return shown;
  }

 private:
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  int width_;
  int height_;
  bool closeRequested_ = false;
};

}  // namespace

bool LiveView::Available() {
  return true;
}

std::unique_ptr<LiveView> LiveView::Open(int width, int height, std::string& error) {
  // Pixels go to the window as they are: the software renderer, and the window surface sent to
  // the display without an OpenGL texture in between.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  // Without a driver asked for, SDL falls back to one that draws nowhere when no display
  // answers: the cause a user can act on is the display, not that driver's name.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool driverAsked = asked != nullptr && *asked != '\0';
  if (!driverAsked && (x11 == nullptr || *x11 == '\0') &&
      (wayland == nullptr || *wayland == '\0')) {
    error = "--window: no display to open a window on: DISPLAY and WAYLAND_DISPLAY are not set";
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("--window: no display to open a window on (") + SDL_GetError() + ")";
    SDL_Quit();
    return nullptr;
  }
  // These drivers draw into memory or nowhere: a run would show nothing to anybody.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
      std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0) {
    if (driverAsked) {
      error = std::string("--window: no display to open a window on (SDL's video driver is '") +
              (driver != nullptr ? driver : "none") + "', which shows nothing)";
    } else {
      error = std::string("--window: no display to open a window on: cannot connect to ") +
              (x11 != nullptr && *x11 != '\0' ? std::string("DISPLAY '") + x11 + "'"
                                              : std::string("WAYLAND_DISPLAY '") + wayland + "'");
    }
    SDL_Quit();
    return nullptr;
  }
  const Size size = WindowSizeFor(width, height);
  SDL_Window* window =
      SDL_CreateWindow("orvex-player", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.width,
                       size.height, SDL_WINDOW_SHOWN);
  // The software renderer draws the same pixels everywhere, so what the window shows can be
  // read back exactly.
  SDL_Renderer* renderer =
      window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture = renderer != nullptr
                             ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_STREAMING, width, height)
                             : nullptr;
  if (texture == nullptr) {
    error = std::string("--window: cannot open a window: ") + SDL_GetError();
    if (renderer != nullptr)
      SDL_DestroyRenderer(renderer);
    if (window != nullptr)
      SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  return std::make_unique<SdlLiveView>(window, renderer, texture, width, height);
}

}  // namespace player
