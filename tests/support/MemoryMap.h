#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The process's own memory map as the system reports it: /proc/self/maps on Linux, VirtualQuery
// over the address space on Windows (committed regions only).
namespace test_support {

struct MemoryRegion {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;  // one past the last byte
  bool readable = false;
  bool writable = false;  // also copy-on-write
  bool executable = false;
  std::string name;  // the mapped file or module, or what the system calls it; may be empty
};

std::vector<MemoryRegion> ReadMemoryMap();

// The region that holds `address`, if any.
std::optional<MemoryRegion> RegionOf(const std::vector<MemoryRegion>& map, const void* address);

// Every region that is writable and executable at once.
std::vector<MemoryRegion> WritableAndExecutable(const std::vector<MemoryRegion>& map);

// "begin-end rwx name", for failure messages.
std::string Describe(const MemoryRegion& region);
std::string Describe(const std::vector<MemoryRegion>& regions);

}  // namespace test_support
