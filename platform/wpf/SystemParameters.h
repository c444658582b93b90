#pragma once

namespace platform::wpf {

// Size of the virtual screen (all monitors) in device-independent units. Any thread.
class SystemParameters {
 public:
  static double VirtualScreenWidth() noexcept;
  static double VirtualScreenHeight() noexcept;
};

namespace testing {
// The stand-in's display set-up; tests and the sample application choose it.
void SetVirtualScreenSize(double width, double height) noexcept;
}  // namespace testing

}  // namespace platform::wpf
