#include "platform/wpf/Image.h"

#include <utility>

namespace platform::wpf {

void Image::SetSource(runtime::Ref<ImageSource> source) {
  if (source == source_)
    return;
  source_ = std::move(source);
  InvalidateLayout();
}

Size Image::NaturalSize() const {
  if (!source_)
    return {};
  return {source_->Width(), source_->Height()};
}

}  // namespace platform::wpf
