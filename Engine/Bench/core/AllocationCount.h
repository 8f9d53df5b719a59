#pragma once
// Counts a benchmark program's heap allocations: every engine allocation
// ends in malloc, which the program puts in front of the C library's. It
// defines malloc, so exactly one source file of a program includes it. The
// sanitizer flavour keeps its own allocator (the count then stays 0 and
// says nothing).
#include <atomic>
#include <cstddef>

namespace bench {

inline std::atomic<long> gAllocationCount{0};

// The allocations so far; a timed loop's are the difference of two reads.
inline long AllocationCount() { return gAllocationCount.load(std::memory_order_relaxed); }

} // namespace bench

#ifndef ENGINE_SANITIZE
extern "C" void* __libc_malloc(size_t n);
extern "C" void* malloc(size_t n) {
  bench::gAllocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
#endif
