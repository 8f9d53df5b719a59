#include "Platform/Memory/PhysicalMemory.h"

#include <atomic>
#include <unistd.h>

namespace plat {

namespace {
std::atomic<uint64_t> gOverride{0};
}

uint64_t TotalPhysicalMemory() {
  if (uint64_t o = gOverride.load(std::memory_order_relaxed)) return o;
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void SetPhysicalMemoryOverride(uint64_t bytes) { gOverride.store(bytes, std::memory_order_relaxed); }

} // namespace plat
