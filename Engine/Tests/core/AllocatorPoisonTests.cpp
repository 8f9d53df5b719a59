/*
 * Checks, in address-sanitizer builds only, that each allocator poisons memory it takes back. Each
 * helper allocates a block from one allocator and returns it by that allocator's own route: free,
 * reset, or restoring a scratch mark. It then writes one byte into the block. The death test
 * expects every helper to abort with a use-after-poison report.
 */
#include "core/LinearHeap.h"
#include "core/Pool.h"
#include "core/StringHeap.h"
#include "core/TempBuffer.h"
#include "core/Tlsf.h"

#include <gtest/gtest.h>
#include <vector>

// Only the sanitizer build can see poisoned memory.
#if defined(ENGINE_SANITIZE) && defined(__SANITIZE_ADDRESS__)

namespace {

// The volatile write cannot be optimized away, so the poisoned byte is really written.
void Touch(void* p) { *static_cast<volatile char*>(p) = 1; }

void PoolBlockAfterFree() {
  Pool pool(false, "Poisoned", 32, 4, 4);
  void* b = pool.Alloc();
  pool.Free(b);
  Touch(b);
}

void TlsfBlockAfterFree() {
  std::vector<uint64_t> memory(2048);
  TlsfControl* c = tlsf_create(memory.data(), memory.size() * 8);
  void* a = TlsfMalloc(c, 64);
  TlsfMalloc(c, 64); // keeps a from merging into the big free block
  TlsfFree(c, a);
  Touch(static_cast<char*>(a) + 40);
}

void ArenaBlockAfterFree() {
  void* p = StringHeap::Alloc(64);
  StringHeap::Free(p);
  Touch(p);
}

void LinearBlockAfterReset() {
  LinearHeap heap(0x1000);
  void* p = heap.Alloc(64, 8);
  heap.DestroyObjects();
  Touch(p);
}

void ScratchBlockAboveRestoredMark() {
  int32_t mark = ThreadTempBuffer::GetMark();
  void* p = ThreadTempBuffer::Allocate(64);
  ThreadTempBuffer::SetMark(mark);
  Touch(p);
}

TEST(AllocatorPoisonDeathTest, TouchingFreedMemoryIsReported) {
  // The threadsafe style re-runs the test binary for each death check instead of only forking the
  // running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    void (*touch)();
  } cases[] = {
      {"pool", &PoolBlockAfterFree},
      {"tlsf", &TlsfBlockAfterFree},
      {"arena", &ArenaBlockAfterFree},
      {"linear heap", &LinearBlockAfterReset},
      {"scratch", &ScratchBlockAboveRestoredMark},
  };
  for (const auto& c : cases) EXPECT_DEATH(c.touch(), "use-after-poison") << c.name;
}

} // namespace

#endif
