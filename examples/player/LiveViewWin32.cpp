// The live window on Windows: a Win32 window of the player's own, pumped on the UI thread
// between frames, presented by Direct3D 9Ex. Each picture is copied into one of two system-memory
// surfaces the size of the client area (scaled uniformly where the window is smaller), which the
// device uploads into its back buffer and presents.
#include <d3d9.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "examples/player/LiveView.h"

namespace player {

namespace {

constexpr wchar_t kWindowClass[] = L"orvex-player";
constexpr wchar_t kWindowTitle[] = L"orvex-player";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
// Room left for the window's frame and the desktop's panels.
constexpr int kScreenMargin = 64;

struct Size {
  int width;
  int height;
};

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string LastError() {
  return "error " + std::to_string(GetLastError());
}

// The client size for a picture: its own, or scaled down uniformly to fit the work area.
Size ClientSizeFor(int width, int height) {
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || work.right <= work.left ||
      work.bottom <= work.top)
    return {width, height};
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  const int roomWidth = std::max(64, static_cast<int>(work.right - work.left) - kScreenMargin -
                                         static_cast<int>(frame.right - frame.left));
  const int roomHeight = std::max(64, static_cast<int>(work.bottom - work.top) - kScreenMargin -
                                          static_cast<int>(frame.bottom - frame.top));
  if (width <= roomWidth && height <= roomHeight)
    return {width, height};
  const double fit =
      std::min(static_cast<double>(roomWidth) / width, static_cast<double>(roomHeight) / height);
  return {std::max(1, static_cast<int>(width * fit)), std::max(1, static_cast<int>(height * fit))};
}

Size OuterSizeFor(Size client) {
  RECT rect{0, 0, client.width, client.height};
  AdjustWindowRectEx(&rect, kWindowStyle, FALSE, 0);
  return {static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top)};
}

Size ClientSizeOf(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {static_cast<int>(client.right - client.left),
          static_cast<int>(client.bottom - client.top)};
}

D3DPRESENT_PARAMETERS PresentParameters(HWND window, Size backBuffer) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = static_cast<UINT>(backBuffer.width);
  parameters.BackBufferHeight = static_cast<UINT>(backBuffer.height);
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 1;
  // The back buffer keeps what was presented, so that a repaint presents it again.
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.hDeviceWindow = window;
  parameters.Windowed = TRUE;
  // The player paces its own frames; presenting never waits for the display's refresh.
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return parameters;
}

class Win32LiveView final : public LiveView {
 public:
  Win32LiveView(HWND window, IDirect3D9Ex* d3d, IDirect3DDevice9Ex* device, Size backBuffer)
      : window_(window), d3d_(d3d), device_(device), backBuffer_(backBuffer) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  ~Win32LiveView() override {
    ReleaseStaging();
    device_->Release();
    d3d_->Release();
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    PumpMessages();
  }

  Win32LiveView(const Win32LiveView&) = delete;
  Win32LiveView& operator=(const Win32LiveView&) = delete;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* view = reinterpret_cast<Win32LiveView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_CLOSE:
        // The run ends at its next frame and reports; the window goes with the view.
        if (view != nullptr)
          view->closeRequested_ = true;
        return 0;
      case WM_ERASEBKGND:
        return 1;  // the device paints every pixel of the client area
      case WM_PAINT:
        ValidateRect(window, nullptr);
        if (view != nullptr && view->presented_)
          view->device_->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
        return 0;
      default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
  }

  void Show(const Framebuffer& picture) override {
    PumpMessages();
    if (picture.width != pictureWidth_ || picture.height != pictureHeight_) {
      // The window follows the picture (after --resize), so that it is shown unstretched.
      pictureWidth_ = picture.width;
      pictureHeight_ = picture.height;
      const Size outer = OuterSizeFor(ClientSizeFor(picture.width, picture.height));
      SetWindowPos(window_, nullptr, 0, 0, outer.width, outer.height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      PumpMessages();
    }
    // Whatever size the client area has now (the user may have resized it), the swap chain
    // takes it, and the picture keeps its aspect ratio inside.
    const Size client = ClientSizeOf(window_);
    if (client.width <= 0 || client.height <= 0)
      return;  // minimised: nothing to show
    if (client.width != backBuffer_.width || client.height != backBuffer_.height) {
      if (!ResizeSwapChain(client))
        return;
    }
    if (!Draw(picture))
      return;
    const HRESULT presented = device_->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
    presented_ = SUCCEEDED(presented);
    if (FAILED(presented))
      ReportOnce("PresentEx", presented);
  }

  bool CloseRequested() const override { return closeRequested_; }

  // What the window shows: the screen's pixels where its client area is, copied through GDI
  // from the display itself, not from anything the player keeps.
  Framebuffer ReadBack() override {
    if (!presented_ || !WaitForPresents())
      return {};
    const Size client = ClientSizeOf(window_);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.width;
    info.bmiHeader.biHeight = -client.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    Framebuffer shown;
    if (bitmap != nullptr) {
      const HGDIOBJ previous = SelectObject(memory, bitmap);
      if (BitBlt(memory, 0, 0, client.width, client.height, screen, origin.x, origin.y, SRCCOPY)) {
        GdiFlush();
        shown = Framebuffer(client.width, client.height, 0);
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        for (std::size_t i = 0; i < shown.pixels.size(); ++i)
          shown.pixels[i] = pixels[i] | 0xFF000000u;
      }
      SelectObject(memory, previous);
      DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shown;
  }

 private:
  // Presenting returns before the picture is on the screen (a driver may queue it): an event
  // issued after the last present is signalled once everything before it is done.
  bool WaitForPresents() {
    IDirect3DQuery9* query = nullptr;
    if (FAILED(device_->CreateQuery(D3DQUERYTYPE_EVENT, &query)))
      return false;
    HRESULT result = query->Issue(D3DISSUE_END);
    while (result == S_OK || result == S_FALSE) {
      result = query->GetData(nullptr, 0, D3DGETDATA_FLUSH);
      if (result == S_OK)
        break;
      SwitchToThread();
    }
    query->Release();
    return result == S_OK;
  }

  // The UI thread's messages: the window's own, and any other window the thread has.
  void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT)
        closeRequested_ = true;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void ReleaseStaging() {
    for (IDirect3DSurface9*& staging : staging_) {
      if (staging != nullptr)
        staging->Release();
      staging = nullptr;
    }
  }

  bool ResizeSwapChain(Size client) {
    ReleaseStaging();
    D3DPRESENT_PARAMETERS parameters = PresentParameters(window_, client);
    const HRESULT result = device_->ResetEx(&parameters, nullptr);
    if (FAILED(result)) {
      ReportOnce("ResetEx", result);
      return false;
    }
    backBuffer_ = client;
    presented_ = false;
    return true;
  }

  // The picture into the staging surface, scaled uniformly and centred on black, then into the
  // back buffer.
  bool Draw(const Framebuffer& picture) {
    // The staging surfaces take turns: locking the one that the device uploaded last would wait
    // until the device has caught up with that frame.
    nextStaging_ = 1 - nextStaging_;
    IDirect3DSurface9*& staging = staging_[nextStaging_];
    if (staging == nullptr) {
      const HRESULT made = device_->CreateOffscreenPlainSurface(
          static_cast<UINT>(backBuffer_.width), static_cast<UINT>(backBuffer_.height),
          D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr);
      if (FAILED(made)) {
        staging = nullptr;
        ReportOnce("CreateOffscreenPlainSurface", made);
        return false;
      }
    }
    D3DLOCKED_RECT locked{};
    HRESULT result = staging->LockRect(&locked, nullptr, D3DLOCK_DISCARD);
    if (FAILED(result)) {
      ReportOnce("LockRect", result);
      return false;
    }
    const double fit = std::min(static_cast<double>(backBuffer_.width) / picture.width,
                                static_cast<double>(backBuffer_.height) / picture.height);
    const int shownWidth = std::max(1, static_cast<int>(std::lround(picture.width * fit)));
    const int shownHeight = std::max(1, static_cast<int>(std::lround(picture.height * fit)));
    const int left = (backBuffer_.width - shownWidth) / 2;
    const int top = (backBuffer_.height - shownHeight) / 2;
    for (int y = 0; y < backBuffer_.height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) +
                                                   static_cast<std::size_t>(y) * locked.Pitch);
      const int sourceY = (y - top) * picture.height / shownHeight;
      if (y < top || y >= top + shownHeight) {
        std::fill(row, row + backBuffer_.width, 0xFF000000u);
        continue;
      }
      std::fill(row, row + left, 0xFF000000u);
      std::fill(row + left + shownWidth, row + backBuffer_.width, 0xFF000000u);
      const std::uint32_t* source =
          picture.pixels.data() + static_cast<std::size_t>(sourceY) * picture.width;
      if (shownWidth == picture.width) {
        std::memcpy(row + left, source, sizeof(std::uint32_t) * picture.width);
      } else {
        for (int x = 0; x < shownWidth; ++x)
          row[left + x] = source[x * picture.width / shownWidth];
      }
    }
    staging->UnlockRect();
    IDirect3DSurface9* backBuffer = nullptr;
    result = device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (SUCCEEDED(result)) {
      result = device_->UpdateSurface(staging, nullptr, backBuffer, nullptr);
      backBuffer->Release();
    }
    if (FAILED(result)) {
      ReportOnce("UpdateSurface", result);
      return false;
    }
    return true;
  }

  // A failing step is said once, not on every frame; the run goes on without the window.
  void ReportOnce(const char* step, HRESULT result) {
    if (reported_)
      return;
    reported_ = true;
    std::fprintf(stderr, "orvex-player: --window: %s failed (%s); the window shows no more\n", step,
                 Hex(result).c_str());
  }

  HWND window_;
  IDirect3D9Ex* d3d_;
  IDirect3DDevice9Ex* device_;
  IDirect3DSurface9* staging_[2] = {};  // system memory, the back buffer's size
  int nextStaging_ = 0;
  Size backBuffer_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  bool presented_ = false;
  bool closeRequested_ = false;
  bool reported_ = false;
};

bool RegisterWindowClass(std::string& error) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Win32LiveView::WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    error = "--window: cannot register the window class (" + LastError() + ")";
    return false;
  }
  return true;
}

}  // namespace

bool LiveView::Available() {
  return true;
}

std::unique_ptr<LiveView> LiveView::Open(int width, int height, std::string& error) {
  // Pixels are pixels: the system must not scale the window behind the player's back.
  SetProcessDPIAware();
  // A window station that is not interactive (a service's) shows nothing to anybody.
  USEROBJECTFLAGS flags{};
  if (GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                nullptr) &&
      (flags.dwFlags & WSF_VISIBLE) == 0) {
    error = "--window: no display to open a window on (the window station is not interactive)";
    return nullptr;
  }
  if (!RegisterWindowClass(error))
    return nullptr;
  const Size client = ClientSizeFor(width, height);
  const Size outer = OuterSizeFor(client);
  HWND window = CreateWindowExW(0, kWindowClass, kWindowTitle, kWindowStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, outer.width, outer.height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    error = "--window: no display to open a window on (CreateWindowEx failed, " + LastError() + ")";
    return nullptr;
  }
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);

  IDirect3D9Ex* d3d = nullptr;
  HRESULT result = Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d);
  if (FAILED(result) || d3d == nullptr) {
    DestroyWindow(window);
    error =
        "--window: no display to present a window on with Direct3D 9Ex (Direct3DCreate9Ex "
        "failed, " +
        Hex(result) + ")";
    return nullptr;
  }
  const Size backBuffer = ClientSizeOf(window);
  D3DPRESENT_PARAMETERS parameters = PresentParameters(window, backBuffer);
  IDirect3DDevice9Ex* device = nullptr;
  // Nothing is drawn with geometry: software vertex processing is enough and always there.
  result = d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
                               &parameters, nullptr, &device);
  if (FAILED(result) || device == nullptr) {
    d3d->Release();
    DestroyWindow(window);
    error =
        "--window: no display to present a window on with Direct3D 9Ex (CreateDeviceEx failed, " +
        Hex(result) + ")";
    return nullptr;
  }
  return std::make_unique<Win32LiveView>(window, d3d, device, backBuffer);
}

}  // namespace player
