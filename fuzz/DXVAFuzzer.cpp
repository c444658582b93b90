// Drives one DXVA-HD presenter through any sequence of what a renderer library and an
// application can do, and compares it with its model after every step, references included.
#include <cstddef>
#include <cstdint>

#include "fuzz/DXVADriver.h"
#include "fuzz/support/SinglePresenterRun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  fuzz::RunSinglePresenter<fuzz::DXVADriver>(input);
  return 0;
}
