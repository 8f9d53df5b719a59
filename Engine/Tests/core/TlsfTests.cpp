#include "core/ConsoleHook.h"
#include "core/Tlsf.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

std::vector<std::string> gTlsfMessages;
void CaptureTlsfLine(int, const char*, const char* text) { gTlsfMessages.push_back(text); }

// A TLSF pool over a buffer of its own.
struct TestPool {
  std::vector<uint64_t> mMemory;
  TlsfControl* mpControl;
  size_t mBytes;
  explicit TestPool(size_t bytes) : mMemory((bytes + 7) / 8), mBytes(bytes) {
    mpControl = tlsf_create(mMemory.data(), bytes);
  }
  ~TestPool() { TlsfDestroy(mpControl); }
};

struct WalkedBlock {
  void* p;
  size_t size;
  bool used;
};

std::vector<WalkedBlock> Walk(TlsfControl* c) {
  std::vector<WalkedBlock> blocks;
  TlsfWalkHeap(
      c,
      [](void* p, size_t size, bool used, void* user) {
        static_cast<std::vector<WalkedBlock>*>(user)->push_back({p, size, used});
      },
      &blocks);
  return blocks;
}

TEST(Tlsf, RequestSizesMapToBlockSizes) {
  TestPool pool(1 << 16);
  ASSERT_NE(pool.mpControl, nullptr);
  const struct {
    size_t request;
    size_t block; // 0: no block
  } cases[] = {
      {1, 24},
      {24, 24},
      {25, 32},
      {100, 104},
      {255, 256},
      {257, 264},
      {4000, 4000},
      {0, 0},
      {0x40000000, 0},
      // Near the largest block the search rounds past the last class.
      {0x3FFFFFF8, 0},
      {0x3FFFFFFF, 0},
  };
  for (const auto& c : cases) {
    void* p = TlsfMalloc(pool.mpControl, c.request);
    EXPECT_EQ(TlsfBlockSize(p), c.block) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kTlsfAlign, 0u);
    TlsfFree(pool.mpControl, p);
  }
  EXPECT_EQ(TlsfCheck(pool.mpControl), 0);
  EXPECT_EQ(Walk(pool.mpControl).size(), 1u);
}

TEST(Tlsf, CreateRefusesPoolsOutsideItsRange) {
  gTlsfMessages.clear();
  SetConsoleHook(&CaptureTlsfLine);
  std::vector<uint64_t> memory(1024);
  EXPECT_EQ(tlsf_create(memory.data(), 6023), nullptr);
  // Rejected before any byte is touched, so a small buffer is enough.
  EXPECT_EQ(tlsf_create(memory.data(), 6000 + 0x40000000 + 8), nullptr);
  SetConsoleHook(nullptr);
  ASSERT_EQ(gTlsfMessages.size(), 2u);
  EXPECT_EQ(gTlsfMessages[0], "tlsf_create: Pool size must be between 6024 and 1073747824 bytes.\n");

  TlsfControl* c = tlsf_create(memory.data(), 6024);
  ASSERT_NE(c, nullptr);
  auto blocks = Walk(c);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, 24u);
  EXPECT_FALSE(blocks[0].used);
  EXPECT_EQ(TlsfOverhead(), 6000u);
  TlsfDestroy(c);
}

// A pool of exactly 6000 + 0x40000000 bytes is accepted, as the message
// says, but its block stays within the last size class.
TEST(Tlsf, TheLargestPoolKeepsItsBlockInTheLastClass) {
  const size_t bytes = 6000 + 0x40000000;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  TlsfControl* c = tlsf_create(memory, bytes);
  ASSERT_NE(c, nullptr);
  auto blocks = Walk(c);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, 0x40000000u - 8);
  EXPECT_EQ(TlsfCheck(c), 0);
  void* p = TlsfMalloc(c, 0x20000000);
  EXPECT_NE(p, nullptr);
  TlsfFree(c, p);
  EXPECT_EQ(TlsfCheck(c), 0);
  TlsfDestroy(c);
  munmap(memory, bytes);
}
// Every step is checked against a model of the live blocks; the pool must
// stay tiled by its blocks, merged, and its lists and bitmaps must agree.
TEST(Tlsf, RandomRunAgreesWithAShadowModel) {
  constexpr size_t kBytes = 1 << 18;
  TestPool pool(kBytes);
  TlsfControl* c = pool.mpControl;
  ASSERT_NE(c, nullptr);
  struct Live {
    size_t size;
    unsigned char fill;
  };
  std::map<unsigned char*, Live> live;
  std::mt19937 rng(1234);
  auto randomSize = [&] { return rng() % 8 == 0 ? 1 + rng() % 8000 : 1 + rng() % 300; };
  auto fill = [](unsigned char* p, const Live& l) { std::memset(p, l.fill, l.size); };
  auto intact = [](unsigned char* p, size_t n, unsigned char v) {
    for (size_t i = 0; i < n; ++i)
      if (p[i] != v) return false;
    return true;
  };
  auto pickLive = [&] {
    auto it = live.begin();
    std::advance(it, rng() % live.size());
    return it;
  };

  for (int step = 0; step < 4000; ++step) {
    const unsigned op = live.empty() ? 0 : rng() % 5;
    const unsigned char v = static_cast<unsigned char>(step);
    if (op <= 1) { // malloc
      size_t n = randomSize();
      auto* p = static_cast<unsigned char*>(TlsfMalloc(c, n));
      if (p) {
        ASSERT_GE(TlsfBlockSize(p), n);
        live[p] = {n, v};
        fill(p, live[p]);
      }
    } else if (op == 2) { // free
      auto it = pickLive();
      ASSERT_TRUE(intact(it->first, it->second.size, it->second.fill)) << step;
      TlsfFree(c, it->first);
      live.erase(it);
    } else if (op == 3) { // realloc
      auto it = pickLive();
      Live old = it->second;
      size_t n = randomSize();
      auto* p = static_cast<unsigned char*>(TlsfRealloc(c, it->first, n));
      if (!p) { // failure keeps the old block as it was
        ASSERT_TRUE(intact(it->first, old.size, old.fill)) << step;
        continue;
      }
      ASSERT_TRUE(intact(p, std::min(old.size, n), old.fill)) << step;
      live.erase(it);
      live[p] = {n, v};
      fill(p, live[p]);
    } else { // memalign
      size_t align = size_t(16) << (rng() % 5);
      size_t n = randomSize();
      auto* p = static_cast<unsigned char*>(TlsfMemalign(c, align, n));
      if (p) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        ASSERT_GE(TlsfBlockSize(p), n);
        live[p] = {n, v};
        fill(p, live[p]);
      }
    }
    ASSERT_EQ(TlsfCheck(c), 0) << step;
    // The walk's used blocks are exactly the live ones, and the blocks
    // with their size words tile the pool.
    size_t covered = TlsfOverhead() - 8, used = 0; // the first block's size word is counted below
    for (const WalkedBlock& b : Walk(c)) {
      covered += b.size + 8;
      if (b.used) {
        ++used;
        ASSERT_TRUE(live.count(static_cast<unsigned char*>(b.p))) << step;
      }
    }
    ASSERT_EQ(covered, kBytes) << step;
    ASSERT_EQ(used, live.size()) << step;
  }

  // Freed in random order, everything merges back into one block.
  std::vector<unsigned char*> order;
  for (auto& [p, l] : live) {
    ASSERT_TRUE(intact(p, l.size, l.fill));
    order.push_back(p);
  }
  std::shuffle(order.begin(), order.end(), rng);
  for (unsigned char* p : order) TlsfFree(c, p);
  auto blocks = Walk(c);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, kBytes - TlsfOverhead());
  EXPECT_EQ(TlsfCheck(c), 0);
}

TEST(Tlsf, ReallocInPlaceOnlyBesideAFreeNeighbour) {
  TestPool pool(1 << 14);
  TlsfControl* c = pool.mpControl;
  auto* a = static_cast<char*>(TlsfMalloc(c, 100));
  auto* b = static_cast<char*>(TlsfMalloc(c, 64));
  auto* guard = TlsfMalloc(c, 256);
  std::memset(a, 'a', 100);

  // Shrinking beside a used neighbour moves the block.
  auto* moved = static_cast<char*>(TlsfRealloc(c, a, 40));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  EXPECT_EQ(std::string(moved, 40), std::string(40, 'a'));

  // Growing into a free neighbour stays in place.
  std::memset(b, 'b', 64);
  TlsfFree(c, guard);
  EXPECT_EQ(TlsfRealloc(c, b, 200), b);
  EXPECT_EQ(std::string(b, 64), std::string(64, 'b'));
  EXPECT_EQ(TlsfCheck(c), 0);

  // A size no block can have fails and leaves the block alone, also beside
  // a free neighbour.
  EXPECT_EQ(TlsfRealloc(c, b, 0x40000000), nullptr);
  EXPECT_EQ(TlsfBlockSize(b), 200u);
  EXPECT_EQ(std::string(b, 64), std::string(64, 'b'));
  EXPECT_EQ(TlsfCheck(c), 0);

  // Size 0 frees.
  EXPECT_EQ(TlsfRealloc(c, b, 0), nullptr);
  EXPECT_EQ(TlsfRealloc(c, moved, 0), nullptr);
  EXPECT_EQ(Walk(c).size(), 1u);
}

TEST(Tlsf, HeapCountsBlocksWithTheirHeader) {
  std::vector<uint64_t> memory(8192);
  char* first = reinterpret_cast<char*>(memory.data());
  char* last = first + memory.size() * 8;
  TlsfHeap heap;
  heap.Init(-1, first, last);
  EXPECT_EQ(heap.GetUsedBytes(), 6000u);
  void* p = heap.Alloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(heap.GetUsedBytes(), 6136u);
  EXPECT_EQ(heap.GetBlockSize(p), 136u);
  EXPECT_EQ(heap.Realloc(p, 1 << 20), nullptr); // too large: the block stays counted
  EXPECT_EQ(heap.GetUsedBytes(), 6136u);
  p = heap.Realloc(p, 300);
  EXPECT_EQ(heap.GetUsedBytes(), 6000u + 304 + 32);
  void* q = heap.AllocAligned(50, 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
  heap.Free(q);
  heap.Free(p);
  heap.Free(nullptr);
  EXPECT_EQ(heap.GetUsedBytes(), 6000u);
  EXPECT_FLOAT_EQ(heap.GetPercentUsed(), 6000.0f / 65536.0f);
  EXPECT_TRUE(heap.Contains(first));
  EXPECT_TRUE(heap.Contains(last - 1));
  EXPECT_FALSE(heap.Contains(last));
  TlsfDestroy(heap.GetControl());
}

// The 16-byte mode keeps every block 16-byte aligned through any sequence
// of allocations, resizes (in place and moved) and frees, on either start
// parity, and the pool stays sound.
TEST(Tlsf, SixteenByteHeapKeepsEveryBlockAligned) {
  for (size_t offset : {0, 8}) {
    SCOPED_TRACE(offset);
    std::vector<uint64_t> memory(16384 + 2);
    char* first = reinterpret_cast<char*>(memory.data()) + offset;
    char* last = first + 16384 * 8;
    TlsfHeap heap;
    heap.Init(-1, first, last, 16);
    EXPECT_EQ(heap.GetUsedBytes(), 6000u);
    std::mt19937 random(11);
    std::vector<void*> blocks;
    for (int step = 0; step < 4000; ++step) {
      const size_t size = 1 + random() % (random() % 4 ? 64 : 900);
      const unsigned what = random() % 3;
      if (what == 0 || blocks.empty()) {
        if (void* p = heap.Alloc(size)) blocks.push_back(p);
      } else if (what == 1) {
        size_t i = random() % blocks.size();
        if (void* p = heap.Realloc(blocks[i], size)) blocks[i] = p;
      } else {
        size_t i = random() % blocks.size();
        heap.Free(blocks[i]);
        blocks.erase(blocks.begin() + long(i));
      }
      for (void* p : blocks) ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "step " << step;
    }
    EXPECT_EQ(TlsfCheck(heap.GetControl()), 0);
    for (void* p : blocks) heap.Free(p);
    EXPECT_EQ(heap.GetUsedBytes(), 6000u);
    TlsfDestroy(heap.GetControl());
  }
}

} // namespace
