#pragma once

#include "platform/win32/WinTypes.h"

namespace platform::dxva2 {

// A DXVA-HD video processor. Nothing beyond IUnknown is called on it yet: the video-path probe
// only needs to know that one can be created.
class IDXVAHD_VideoProcessor : public win32::IUnknown {
 protected:
  ~IDXVAHD_VideoProcessor() = default;
};

}  // namespace platform::dxva2
