#include "platform/wpf/PresentationSource.h"

#include <cmath>

namespace platform::wpf {

PresentationSource* PresentationSource::FromVisual(const FrameworkElement* element) {
  if (element == nullptr)
    return nullptr;
  element->VerifyAccess();
  return element->FindRoot();
}

void PresentationSource::UpdateLayout() {
  // Both kinds of root check the calling thread here.
  RootVisual();
  for (int round = 0; round < kMaxLayoutRounds; ++round) {
    layoutValid_ = true;
    FrameworkElement* root = RootVisual();
    if (root == nullptr || root->presentedBy_ != this)
      return;
    runtime::Ref<FrameworkElement> hold = runtime::RefFromThis(root);

    const Size client = ClientSize();
    const double width = std::isnan(root->Width()) ? client.Width : root->Width();
    const double height = std::isnan(root->Height()) ? client.Height : root->Height();
    root->Arrange(0, 0, width, height, 1.0);
    root->RaisePendingSizeChanged();
    // A SizeChanged handler may have closed the presentation.
    if (root->presentedBy_ != this)
      return;

    // Handlers that changed sizes or the tree ask for another round.
    if (layoutValid_)
      return;
  }
}

void PresentationSource::Present(FrameworkElement& root) {
  root.presentedBy_ = this;
  InvalidateLayout();
  root.PostLoaded();
}

void PresentationSource::Unpresent(FrameworkElement& root) {
  root.presentedBy_ = nullptr;
  root.PostUnloaded();
}

}  // namespace platform::wpf
