#pragma once

#include "platform/wpf/FrameworkElement.h"
#include "platform/wpf/ImageSource.h"

namespace platform::wpf {

// Shows its Source, stretched uniformly into its box; without a size of its own it takes the
// source's size.
class Image : public FrameworkElement {
 public:
  ImageSource* Source() const {
    VerifyAccess();
    return source_.get();
  }
  void SetSource(runtime::Ref<ImageSource> source);

 public:
  Image() = default;

 protected:
  Size NaturalSize() const override;

 private:
  runtime::Ref<ImageSource> source_;
};

}  // namespace platform::wpf
