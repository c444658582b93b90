#pragma once

#include "bridge/WindowsVideoControlDetails.h"

namespace ORVEX::WindowsVideoControl {

// Registration with the renderer library, imported from ORVEX_SharedLibrary (cdecl). The library
// may read the record until removeDX9ExVideoControl returns.
class VideoControlList {
 public:
  static void ORVEX_CDECL addDX9ExVideoControl(unsigned int id,
                                               WindowsVideoControlDetails* details);
  static void ORVEX_CDECL removeDX9ExVideoControl(unsigned int id);
};

}  // namespace ORVEX::WindowsVideoControl
