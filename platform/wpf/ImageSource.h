#pragma once

#include "platform/runtime/Object.h"
#include "platform/wpf/DispatcherObject.h"

namespace platform::wpf {

// What an Image shows. Sizes in device-independent units. Belongs to the thread that made it.
class ImageSource : public runtime::Object, public DispatcherObject {
 public:
  virtual double Width() const = 0;
  virtual double Height() const = 0;

 protected:
  ImageSource() = default;
};

}  // namespace platform::wpf
