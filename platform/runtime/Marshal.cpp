/*
 * Copies text into malloc memory and releases it with free, so the two functions must be used as a
 * pair.
 */
#include "platform/runtime/Marshal.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace platform::runtime {

char* Marshal::StringToHGlobalAnsi(const std::string& text) {
  // One byte more for the terminator: "ab" takes 3.
  auto* memory = static_cast<char*>(std::malloc(text.size() + 1));
  if (memory == nullptr)
    throw std::bad_alloc();
  std::memcpy(memory, text.c_str(), text.size() + 1);
  return memory;
}

void Marshal::FreeHGlobal(char* memory) noexcept {
  std::free(memory);
}

}  // namespace platform::runtime
