#pragma once
#include <cstddef>

#include "core/Heap.h"

// Where every String buffer longer than the inline 15 characters lives.
// Until the string arena exists these go straight to the global heap; the
// arena replaces the two functions, not their callers.
namespace StringHeap {
inline void* Alloc(size_t n) { return Heap::Alloc(n); }
inline void Free(void* p) { Heap::Free(p); }
} // namespace StringHeap
