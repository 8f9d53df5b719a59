#pragma once
#include <cstddef>

// The string arena: every String buffer longer than the inline 15 characters
// comes from one 2 MB TLSF pool made on first use, or from the global heap
// when the arena cannot serve it. Any thread may call these (one lock).
namespace StringHeap {
constexpr size_t kArenaBytes = 0x200000;

void* Alloc(size_t n);
// Null does nothing; a block outside the arena goes back to the heap.
void Free(void* p);

// Sum of the TLSF sizes of the arena's live blocks, and its highest value.
size_t GetUsedBytes();
size_t GetHighWaterMark();
} // namespace StringHeap
