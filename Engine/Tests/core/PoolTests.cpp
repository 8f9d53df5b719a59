/*
 * Tests the fixed-size block pools: finding a shared size class by request size, growth of a
 * private pool in chunks, trimming of emptied chunks, overflow to the general heap when a pool may
 * not grow, class pools wired through operator new and delete, and allocation from several threads
 * at once. Most tests check the pool's counters against Heap::GetAllocatedBytes, so every chunk or
 * overflow block is seen going back to the heap.
 */
#include "core/Heap.h"
#include "core/Pool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Pool, SizeClassesAreFoundBySize) {
  struct Case {
    size_t n;
    const char* name; // null: no class is large enough
  };
  // Each class holds blocks twice its named size: Block12 blocks are 24 bytes, so requests of 17
  // to 24 land there, and 1537 is one past Block768's 1536 bytes, so no class fits.
  const Case cases[] = {
      {1, "Block8"},   {16, "Block8"},    {17, "Block12"},    {24, "Block12"}, {33, "Block24"},
      {48, "Block24"}, {769, "Block768"}, {1536, "Block768"}, {1537, nullptr},
  };
  for (const Case& c : cases) {
    Pool* p = Pool::FindForSize(c.n);
    if (!c.name) {
      EXPECT_EQ(p, nullptr) << c.n;
      continue;
    }
    // ASSERT ends the test here rather than dereferencing a null pool on the next line.
    ASSERT_NE(p, nullptr) << c.n;
    EXPECT_STREQ(p->GetName(), c.name) << c.n;
  }
  // Every class keeps its name and holds twice its 32-bit size.
  for (int size32 : {8, 12, 16, 24, 40, 56, 96, 192, 384, 768}) {
    // Asking for exactly the block size must find that class and not the next one up, so the upper
    // bounds are inclusive.
    Pool* p = Pool::FindForSize(size_t(2 * size32));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetName(), "Block" + std::to_string(size32));
    EXPECT_EQ(p->GetBlockSize(), 2 * size32);
  }
  Pool* block96 = Pool::FindForSize(192);
  EXPECT_EQ(block96->GetUsedBytes(), 0u);
  // 98304 is 512 × 192; the whole capacity is expected to be free when the test starts, so nothing
  // else may hold Block96 blocks.
  EXPECT_EQ(block96->GetTotalBytes(), 98304u); // 512 blocks of 192
}

TEST(Pool, GrowsByChunksAndTrimGivesOlderEmptyChunksBack) {
  const uint64_t heapAtStart = Heap::GetAllocatedBytes();
  {
    // As the counters below show, the numbers give 32-byte blocks, a first chunk of 4 blocks (128
    // bytes) and growth chunks of 2 blocks (64 bytes).
    Pool pool(false, "Test", 32, 4, 2);
    EXPECT_EQ(pool.GetChunkCount(), 1);
    EXPECT_EQ(pool.GetTotalBytes(), 128u);

    char* first[4];
    for (int i = 0; i < 4; ++i) first[i] = static_cast<char*>(pool.Alloc());
    // A fresh chunk hands out its blocks in rising address order, 32 bytes apart.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(first[i], first[0] + 32 * i); // address order
    EXPECT_EQ(pool.GetChunkCount(), 1);

    // The full chunk makes a growth chunk, which serves the next blocks.
    char* grown[2] = {static_cast<char*>(pool.Alloc()), static_cast<char*>(pool.Alloc())};
    EXPECT_EQ(pool.GetChunkCount(), 2);
    EXPECT_EQ(pool.GetTotalBytes(), 192u);
    EXPECT_EQ(pool.GetUsedBytes(), 192u);
    // The growth chunk is a separate allocation, wholly outside the first chunk's 128 bytes.
    for (char* g : grown) EXPECT_TRUE(g < first[0] || g >= first[0] + 128);
    EXPECT_EQ(grown[1], grown[0] + 32);

    // With free blocks in both chunks, the newest chunk serves first.
    pool.Free(first[1]);
    pool.Free(grown[0]);
    // first[1] was freed earlier, yet grown[0] comes back first, so the order follows the chunk
    // and not the order of freeing.
    EXPECT_EQ(pool.Alloc(), grown[0]);
    EXPECT_EQ(pool.Alloc(), first[1]);
    EXPECT_EQ(pool.GetChunkCount(), 2);

    // The chunk's end address and a block from elsewhere are not the pool's.
    int foreign = 0;
    // The chunk's range is half-open: first[0] + 128 is one past its end, and Free returns false
    // without touching the used count.
    EXPECT_FALSE(pool.Free(first[0] + 128));
    EXPECT_FALSE(pool.Free(&foreign));
    EXPECT_EQ(pool.GetUsedBytes(), 192u);

    // Emptied older chunk: trimmed, and the heap total drops.
    for (char* b : first) EXPECT_TRUE(pool.Free(b));
    const uint64_t heapBeforeTrim = Heap::GetAllocatedBytes();
    // TrimAll is static, yet it reaches this pool on the stack. The emptied first chunk is
    // released and the total drops from 192 to 64.
    Pool::TrimAll();
    EXPECT_EQ(pool.GetChunkCount(), 1);
    EXPECT_LT(Heap::GetAllocatedBytes(), heapBeforeTrim);
    EXPECT_EQ(pool.GetTotalBytes(), 64u);

    // The newest chunk stays even when empty.
    for (char* g : grown) EXPECT_TRUE(pool.Free(g));
    Pool::TrimAll();
    EXPECT_EQ(pool.GetChunkCount(), 1);
    EXPECT_EQ(pool.GetTotalBytes(), 64u);
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    void* again = pool.Alloc(); // served from the surviving chunk
    EXPECT_TRUE(again == grown[0] || again == grown[1]);
    pool.Free(again);
  }
  // ~Pool hands every chunk back.
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapAtStart);
}

TEST(Pool, APoolThatNeverGrowsOverflowsToTheHeap) {
  // One 16-byte block and a growth count of 0: once that block is taken, the pool cannot add a
  // chunk.
  Pool pool(false, "Fixed", 16, 1, 0);
  void* inChunk = pool.Alloc();
  const uint64_t heapBefore = Heap::GetAllocatedBytes();
  void* overflow = pool.Alloc();
  EXPECT_EQ(pool.GetChunkCount(), 1);
  // GE rather than EQ, since the heap may count more than the 16 bytes requested.
  EXPECT_GE(Heap::GetAllocatedBytes(), heapBefore + 16);
  // Free still claims the overflow block and returns it to the heap, bringing the total back
  // exactly.
  EXPECT_TRUE(pool.Free(overflow));
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapBefore);
  EXPECT_TRUE(pool.Free(inChunk));
}

struct Widget {
  char mBytes[40];
  // Each call returns the same pool, as the test checks, so operator new and operator delete
  // always reach one pool.
  static Pool& GetPool() { return DeclareClassPool<Widget>("Widget", 8, 4); }
  // n is the size of the object actually built, so a larger derived class that inherits this
  // operator arrives with a larger n.
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
  // The virtual destructor adds the vtable pointer counted in the 48 below, and lets delete
  // through a Widget* run BigWidget's destructor.
  virtual ~Widget() = default;
};
struct BigWidget : Widget {
  char mMore[200];
};

TEST(Pool, ClassPoolsServeTheirClassAndSendLargerDerivedOnesToTheHeap) {
  static_assert(PoolBlockSizeFor<Widget>() == 48); // 40 bytes + vtable pointer
  static_assert(PoolBlockSizeFor<char[3]>() == Pool::kMinBlockSize);
  // 41 bytes round up to the same 48-byte block as Widget.
  static_assert(PoolBlockSizeFor<char[41]>() == 48);
  Pool& pool = Widget::GetPool();
  EXPECT_EQ(&pool, &Widget::GetPool());
  EXPECT_STREQ(pool.GetName(), "Widget");
  Widget* w = new Widget;
  EXPECT_EQ(pool.GetUsedBytes(), 48u);
  Widget* big = new BigWidget;
  // BigWidget is too large for a 48-byte block, so it is not served from the pool and the used
  // count stays at one block.
  EXPECT_EQ(pool.GetUsedBytes(), 48u);
  delete big;
  delete w;
  EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

TEST(Pool, ThreadsNeverShareABlock) {
  // Same argument order as the Test pool above: 24-byte blocks in a larger first chunk and smaller
  // growth chunks.
  Pool pool(false, "Shared", 24, 64, 32);
  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::atomic<int> faults{0};
  std::vector<std::vector<unsigned char*>> kept(kThreads);
  auto work = [&](int id) {
    std::mt19937 rng(id);
    std::vector<unsigned char*> live;
    ++ready;
    // Spin until all four threads are running, so their allocations overlap as much as possible.
    while (ready.load() < kThreads) {
    }
    for (int step = 0; step < 20000; ++step) {
      // Alloc is taken when rng() % 3 != 0, about two steps in three, so each thread's live set
      // keeps growing over the run.
      if (live.empty() || rng() % 3 != 0) {
        auto* b = static_cast<unsigned char*>(pool.Alloc());
        // The stamp is id + 1, never 0, so a block that another thread has overwritten or zeroed
        // fails the check at free time.
        std::memset(b, id + 1, 24);
        live.push_back(b);
      } else {
        size_t i = rng() % live.size();
        unsigned char* b = live[i];
        for (int k = 0; k < 24; ++k) faults += b[k] != id + 1;
        live[i] = live.back();
        live.pop_back();
        pool.Free(b);
      }
    }
    // Blocks still live are kept after join so the test can check them across threads.
    kept[id] = live;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
  for (auto& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  std::vector<unsigned char*> all;
  for (auto& v : kept) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // After sorting, adjacent_find finds no equal neighbours, so no block is live in two threads at
  // once.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // The used count must match the surviving blocks exactly, with none lost or counted twice under
  // contention.
  EXPECT_EQ(pool.GetUsedBytes(), all.size() * 24u);
  for (unsigned char* b : all) pool.Free(b);
}

} // namespace
