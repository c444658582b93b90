#include <gtest/gtest.h>
#include <windows.h>

// Runs on the private Xvfb display the Wine runner starts (--xvfb): Wine's X11 driver connects
// to it, so windows can be made and drawn into. Without a display Wine has no window driver.
TEST(DisplayTest, WindowsCanBeCreatedAndPaintedOnThePrivateDisplay) {
  ASSERT_NE(GetEnvironmentVariableA("DISPLAY", nullptr, 0), 0u) << "no DISPLAY reached the program";
  HWND window = CreateWindowExA(0, "STATIC", "orvex", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr) << "CreateWindowEx failed: " << GetLastError();
  HDC dc = GetDC(window);
  EXPECT_NE(dc, nullptr);
  RECT area{0, 0, 16, 16};
  EXPECT_NE(FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  ReleaseDC(window, dc);
  EXPECT_NE(DestroyWindow(window), 0);
}
