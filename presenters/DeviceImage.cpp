/*
 * Follows an element through its presentation source to the composition target, whose scale sets
 * the new D3DImage's resolution.
 */
#include "presenters/DeviceImage.h"

#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/PresentationSource.h"

namespace ORVEX::UI::WPF {

platform::runtime::Ref<platform::wpf::D3DImage> CreateDeviceImage(
    const platform::wpf::FrameworkElement* element, double& dpiX, double& dpiY) {
  platform::wpf::PresentationSource* source =
      platform::wpf::PresentationSource::FromVisual(element);
  if (source == nullptr)
    return {};
  platform::wpf::CompositionTarget* target = source->GetCompositionTarget();
  if (target == nullptr)
    return {};
  const platform::wpf::Matrix toDevice = target->TransformToDevice();
  // WPF units are 1/96 inch, so each axis's scale factor times 96 is its dpi: 1.5 gives 144.
  dpiX = toDevice.M11 * 96.0;
  dpiY = toDevice.M22 * 96.0;
  return platform::runtime::New<platform::wpf::D3DImage>(dpiX, dpiY);
}

}  // namespace ORVEX::UI::WPF
