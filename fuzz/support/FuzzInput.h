#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The fuzzer's bytes as a stream of small numbers; past the end every read is 0, so any input
// decodes into a whole sequence of operations.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  bool Done() const noexcept { return next_ >= size_; }
  std::uint8_t Byte() noexcept { return next_ < size_ ? data_[next_++] : 0; }
  // A number in [0, count).
  std::uint32_t Below(std::uint32_t count) noexcept { return count == 0 ? 0 : Byte() % count; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

}  // namespace fuzz
