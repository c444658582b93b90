#pragma once

#include <cstdint>

namespace orvex::bench {

// Allocations made through operator new in this process so far (any thread).
std::uint64_t AllocationCount();

}  // namespace orvex::bench
