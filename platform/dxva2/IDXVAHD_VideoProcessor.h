#pragma once

#include "platform/dxva2/DXVAHDTypes.h"

#if !defined(_WIN32)

// A DXVA-HD video processor. Nothing beyond IUnknown is called on it yet: the video-path probe
// only needs to know that one can be created.
class IDXVAHD_VideoProcessor : public IUnknown {
 protected:
  ~IDXVAHD_VideoProcessor() = default;
};

#endif
