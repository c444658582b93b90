#include "platform/wpf/Image.h"

#include <utility>

namespace platform::wpf {

void Image::SetSource(runtime::Ref<ImageSource> source) {
  VerifyAccess();
  // A source made on another thread cannot be shown here.
  if (source)
    source->VerifyAccess();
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
