#include "Platform/Memory/PhysicalMemory.h"

#include <atomic>
#include <unistd.h>
#if defined(ENGINE_SANITIZE) && defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer runtime's count of the bytes its live blocks hold (GCC ships
// no header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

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

uint64_t LiveAllocatedBytes() {
#if defined(ENGINE_SANITIZE) && defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2(); // every arena, and the blocks mapped on their own
  return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
#endif
}

} // namespace plat
