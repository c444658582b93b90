#pragma once

#include "platform/runtime/Object.h"

namespace platform::wpf {

// What an Image shows. Sizes in device-independent units.
class ImageSource : public runtime::Object {
 public:
  virtual double Width() const = 0;
  virtual double Height() const = 0;

 protected:
  ImageSource() = default;
};

}  // namespace platform::wpf
