#pragma once

#include <cstdint>

namespace orvex::bench {

// Allocations made through operator new on the calling thread so far.
std::uint64_t AllocationCount();

}  // namespace orvex::bench
