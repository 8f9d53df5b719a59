#pragma once
#include <cstddef>

// The allocators mark memory that no caller owns (free pool blocks, free
// TLSF blocks, unused linear-heap and scratch space) so that AddressSanitizer
// reports any touch of it as "use-after-poison". Outside the sanitizer build
// these compile to nothing.
#if defined(ENGINE_SANITIZE) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ENGINE_ASAN_POISONING 1
inline void PoisonMemory(const volatile void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void UnpoisonMemory(const volatile void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
#define ENGINE_ASAN_POISONING 0
inline void PoisonMemory(const volatile void*, size_t) {}
inline void UnpoisonMemory(const volatile void*, size_t) {}
#endif
