// Drives one Direct3D 9Ex presenter through any sequence of what a renderer library and an
// application can do, and compares it with its model after every step.
#include <cstddef>
#include <cstdint>

#include "fuzz/DX9ExDriver.h"
#include "fuzz/support/SinglePresenterRun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  fuzz::RunSinglePresenter<fuzz::DX9ExDriver>(input);
  return 0;
}
