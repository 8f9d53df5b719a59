/*
 * Tests the arena behind long String buffers: its used-byte and high-water counters, the fallback
 * to the general heap once the arena can't serve, and making and dropping strings on several
 * threads at once. The counters are shared across the process, so each test compares against the
 * values it reads at its start rather than against zero.
 */
#include "core/Heap.h"
#include "core/String.h"
#include "core/StringHeap.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(StringHeap, LongStringsTakeArenaBlocks) {
  const size_t before = StringHeap::GetUsedBytes();
  {
    // The 31-character capacity plus its terminator is the 32-byte arena block counted below.
    String s("0123456789abcdef"); // 16 characters: a 31-character buffer
    EXPECT_EQ(s.capacity(), 31u);
    EXPECT_EQ(StringHeap::GetUsedBytes(), before + 32);
    EXPECT_GE(StringHeap::GetHighWaterMark(), before + 32);
  }
  EXPECT_EQ(StringHeap::GetUsedBytes(), before);
  // Freeing null is accepted and changes nothing.
  StringHeap::Free(nullptr);
}

TEST(StringHeap, AFullArenaSendsStringsToTheHeap) {
  // The arena is made on first use, so making it here keeps its cost out of the heap totals
  // compared below.
  StringHeap::Free(StringHeap::Alloc(32)); // the arena exists from here on
  const size_t usedBefore = StringHeap::GetUsedBytes();
  // Fill the arena down to its last 24 bytes: each size until it falls back.
  std::vector<void*> blocks;
  blocks.reserve(1000); // so the heap total moves only for fallbacks
  // No more of a size than the whole arena holds.
  bool fellBack = true;
  // Sizes go from large to small so that big gaps fill first, then each smaller size takes what
  // the larger one left, until a 24-byte request no longer fits.
  for (size_t n : {size_t(0x8000), size_t(0x400), size_t(24)}) {
    fellBack = false;
    // The bound of kArenaBytes / n + 1 requests ends the loop even if a size never falls back, and
    // the check below reports it.
    for (size_t i = 0; !fellBack && i <= StringHeap::kArenaBytes / n; ++i) {
      const uint64_t heap = Heap::GetAllocatedBytes();
      blocks.push_back(StringHeap::Alloc(n));
      // A request the arena could not serve shows up as growth in the heap total.
      fellBack = Heap::GetAllocatedBytes() > heap; // came from the heap
    }
    EXPECT_TRUE(fellBack) << n << "-byte strings never went to the heap";
    if (!fellBack) break;
  }
  if (!fellBack) {
    for (void* p : blocks) StringHeap::Free(p);
    return;
  }
  const uint64_t heapFull = Heap::GetAllocatedBytes();
  const size_t usedFull = StringHeap::GetUsedBytes();
  {
    // A 40-character string needs a new block, and with the arena full it comes from the heap
    // while arena usage stays the same.
    String s(std::string(40, 'x').c_str());
    EXPECT_GT(Heap::GetAllocatedBytes(), heapFull);
    EXPECT_EQ(StringHeap::GetUsedBytes(), usedFull);
    // Growing to 80 characters also goes to the heap, and the contents survive the move.
    s += s;
    EXPECT_EQ(s, std::string(80, 'x').c_str());
  }
  // The heap block is given back when the string is destroyed.
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapFull);
  for (void* p : blocks) StringHeap::Free(p);
  EXPECT_EQ(StringHeap::GetUsedBytes(), usedBefore);
  // The high-water mark shows the arena was at least 99% used.
  EXPECT_GE(StringHeap::GetHighWaterMark(), StringHeap::kArenaBytes / 100 * 99); // all but overheads
}

TEST(StringHeap, ThreadsMakeAndDropStringsAtOnce) {
  const size_t before = StringHeap::GetUsedBytes();
  std::atomic<int> ready{0}, faults{0};
  auto work = [&](int id) {
    ++ready;
    while (ready.load() < 4) {
    }
    std::vector<String> kept;
    for (int i = 0; i < 3000; ++i) {
      // Lengths run from 16 to 135, so every string is long enough to need an arena block.
      std::string text(16 + (i * 7 + id) % 120, static_cast<char>('a' + id));
      String s(text.c_str());
      if (i % 3 == 0) kept.push_back(s);
      // At most 40 strings are kept, so blocks are freed all through the run instead of only at
      // the end.
      if (kept.size() > 40) kept.erase(kept.begin());
      faults += s != text.c_str();
    }
    for (const String& s : kept)
      for (char ch : s) faults += ch != 'a' + id;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(work, i);
  for (auto& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  // All threads' strings are gone, so arena usage is back exactly where it started.
  EXPECT_EQ(StringHeap::GetUsedBytes(), before);
}

} // namespace
