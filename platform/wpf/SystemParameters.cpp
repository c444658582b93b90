#include "platform/wpf/SystemParameters.h"

#include <atomic>

namespace platform::wpf {

namespace {
// Read on renderer threads while a test or the sample application may set them.
std::atomic<double> virtualScreenWidth{1920};
std::atomic<double> virtualScreenHeight{1080};
}  // namespace

double SystemParameters::VirtualScreenWidth() noexcept {
  return virtualScreenWidth.load();
}
double SystemParameters::VirtualScreenHeight() noexcept {
  return virtualScreenHeight.load();
}

namespace testing {
void SetVirtualScreenSize(double width, double height) noexcept {
  virtualScreenWidth.store(width);
  virtualScreenHeight.store(height);
}
}  // namespace testing

}  // namespace platform::wpf
