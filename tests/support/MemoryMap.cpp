/*
 * Turns the system's description of the address space into a list of MemoryRegion values, then
 * searches, filters and prints that list. ReadMemoryMap has one body per platform, and both fill
 * the same fields, so the functions after it work the same on either. The list is a snapshot:
 * memory mapped, freed or reprotected later does not show until the map is read again. The search
 * and the filter hand back copies.
 */
#include "tests/support/MemoryMap.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace test_support {

#if defined(_WIN32)
std::vector<MemoryRegion> ReadMemoryMap() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  std::vector<MemoryRegion> map;
  auto address = reinterpret_cast<std::uintptr_t>(info.lpMinimumApplicationAddress);
  const auto last = reinterpret_cast<std::uintptr_t>(info.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION region;
  while (address < last &&
         VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof(region)) != 0) {
    const auto begin = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
    const std::uintptr_t end = begin + region.RegionSize;
    // Free and reserved ranges stay out of the map, but the walk still steps over them below.
    if (region.State == MEM_COMMIT) {
      const DWORD protection = region.Protect & 0xFF;  // without PAGE_GUARD and the cache bits
      MemoryRegion entry;
      entry.begin = begin;
      entry.end = end;
      entry.readable = protection != PAGE_NOACCESS && protection != PAGE_EXECUTE;
      entry.writable = protection == PAGE_READWRITE || protection == PAGE_WRITECOPY ||
                       protection == PAGE_EXECUTE_READWRITE || protection == PAGE_EXECUTE_WRITECOPY;
      entry.executable = protection == PAGE_EXECUTE || protection == PAGE_EXECUTE_READ ||
                         protection == PAGE_EXECUTE_READWRITE ||
                         protection == PAGE_EXECUTE_WRITECOPY;
      // For an image the allocation base is the module's load address, which serves as its
      // HMODULE, so the regions of one module share its path.
      if (region.Type == MEM_IMAGE) {
        char path[MAX_PATH] = {};
        if (GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), path, MAX_PATH) != 0)
          entry.name = path;
      } else {
        entry.name = region.Type == MEM_MAPPED ? "[mapped]" : "[private]";
      }
      map.push_back(entry);
    }
    // Stops when the end does not move forward, as when the sum wraps past the top of the address
    // space; otherwise the loop could run forever.
    if (end <= address)
      break;
    address = end;
  }
  return map;
}
#else
std::vector<MemoryRegion> ReadMemoryMap() {
  std::vector<MemoryRegion> map;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // start-end perms offset dev inode [path]
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    // Takes the rest of the line, so a path with spaces stays whole; an anonymous mapping has none
    // and leaves the name empty.
    std::getline(fields >> std::ws, name);
    MemoryRegion entry;
    // For 00400000-0040b000 this yields begin 0x400000 and end 0x40b000. The size check makes
    // perms[0] to perms[2] valid to read.
    if (std::sscanf(range.c_str(), "%" SCNxPTR "-%" SCNxPTR, &entry.begin, &entry.end) != 2 ||
        perms.size() < 3)
      continue;
    entry.readable = perms[0] == 'r';
    entry.writable = perms[1] == 'w';
    entry.executable = perms[2] == 'x';
    entry.name = name;
    map.push_back(entry);
  }
  return map;
}
#endif

std::optional<MemoryRegion> RegionOf(const std::vector<MemoryRegion>& map, const void* address) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  for (const auto& region : map) {
    if (region.begin <= a && a < region.end)
      return region;
  }
  return std::nullopt;
}

std::vector<MemoryRegion> WritableAndExecutable(const std::vector<MemoryRegion>& map) {
  std::vector<MemoryRegion> found;
  for (const auto& region : map) {
    if (region.writable && region.executable)
      found.push_back(region);
  }
  return found;
}

std::string Describe(const MemoryRegion& region) {
  // Large enough for 64-bit addresses: two of 16 digits, the dash, two spaces, three flags and the
  // terminator take 39 characters.
  char text[64];
  std::snprintf(text, sizeof(text), "%" PRIxPTR "-%" PRIxPTR " %c%c%c ", region.begin, region.end,
                region.readable ? 'r' : '-', region.writable ? 'w' : '-',
                region.executable ? 'x' : '-');
  return text + region.name;
}

std::string Describe(const std::vector<MemoryRegion>& regions) {
  std::string text;
  for (const auto& region : regions)
    text += Describe(region) + "\n";
  return text;
}

}  // namespace test_support
