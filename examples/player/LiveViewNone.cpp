#include "examples/player/LiveView.h"

// The build found no SDL2 (as on 32-bit x86): no live window.
namespace player {

bool LiveView::Available() {
  return false;
}

std::unique_ptr<LiveView> LiveView::Open(int, int, std::string& error) {
  error = "--window: this build has no window support (SDL2 was not found when it was configured)";
  return nullptr;
}

}  // namespace player
