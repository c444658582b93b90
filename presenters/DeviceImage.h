#pragma once

#include "platform/runtime/Object.h"
#include "platform/wpf/D3DImage.h"
#include "platform/wpf/FrameworkElement.h"

namespace ORVEX::UI::WPF {

// UI thread. A D3DImage at the device resolution of the composition target that presents
// `element`, which it writes to `dpiX` and `dpiY`; null, with the resolution untouched, while the
// element has no presentation source or that source no composition target.
platform::runtime::Ref<platform::wpf::D3DImage> CreateDeviceImage(
    const platform::wpf::FrameworkElement* element, double& dpiX, double& dpiY);

}  // namespace ORVEX::UI::WPF
