// The script allocator: which heap a block lives in, moves between them,
// the count of script bytes in the global heap, and the heaps running out.
#include "ScriptTestKit.h"
#include "core/Heap.h"

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using scripttest::ExpectScriptMemoryReturned;

void* Alloc(void* p, size_t osize, size_t nsize) { return ScriptManager::Allocate(nullptr, p, osize, nsize); }

bool InScriptHeap(const void* p) { return GetScriptHeap().Contains(p); }

void Fill(void* p, size_t n, unsigned char seed) {
  for (size_t i = 0; i < n; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(seed + i);
}
bool Holds(const void* p, size_t n, unsigned char seed) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<const unsigned char*>(p)[i] != static_cast<unsigned char>(seed + i)) return false;
  return true;
}

struct SizedBlock {
  void* p;
  size_t size;
};

// Blocks of the size until the private heap has no room for one more, then
// the smallest blocks outside the pool and in it into what is left, so that
// nothing fits any more; the last block is one of the size asked for.
std::vector<SizedBlock> FillScriptHeap(size_t blockSize) {
  std::vector<SizedBlock> blocks, crumbs;
  while (void* p = GetScriptHeap().Alloc(blockSize)) blocks.push_back({p, blockSize});
  for (size_t crumb : {svm::SmallBlockPool::kMaxPooledSize + 1, size_t(1)})
    while (void* p = GetScriptHeap().Alloc(crumb)) crumbs.push_back({p, crumb});
  blocks.insert(blocks.begin(), crumbs.begin(), crumbs.end());
  return blocks;
}

void FreeAll(const std::vector<SizedBlock>& blocks) {
  for (const SizedBlock& b : blocks) ScriptManager::FreeBlock(b.p, b.size);
}

// What a live private-heap block of the size adds to the used bytes.
size_t UsedBy(const void* p, size_t size) {
  return svm::SmallBlockPool::IsPooled(size) ? svm::SmallBlockPool::PooledBytes(size)
                                             : TlsfBlockSize(p) + TlsfHeap::kBlockAccounting;
}

class ScriptHeapTest : public ::testing::Test {
protected:
  void SetUp() override {
    ScriptManager::DestroyState();
    ASSERT_TRUE(GetScriptHeap().EnsureAllocated());
    ExpectScriptMemoryReturned();
  }
  void TearDown() override {
    SetScriptGlobalHeapRefusing(false);
    ExpectScriptMemoryReturned();
  }
};

TEST_F(ScriptHeapTest, BlocksLiveWhereTheirSizeAndTheHeapsSay) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"4095 bytes go to the script heap, 4096 to the global heap",
       [] {
         void* small = Alloc(nullptr, 0, 4095);
         void* large = Alloc(nullptr, 0, 4096);
         EXPECT_TRUE(InScriptHeap(small));
         EXPECT_FALSE(InScriptHeap(large));
         EXPECT_EQ(GetScriptBytesInMainHeap(), HeapBlockSize(large));
         EXPECT_EQ(GetScriptHeap().GetUsedBytes(), kTlsfOverhead + TlsfBlockSize(small) + TlsfHeap::kBlockAccounting);
         Alloc(small, 4095, 0);
         Alloc(large, 4096, 0);
       }},
      {"growing to 4096 moves a block out with its contents",
       [] {
         void* p = Alloc(nullptr, 0, 100);
         Fill(p, 100, 7);
         void* q = Alloc(p, 100, 4096);
         EXPECT_FALSE(InScriptHeap(q));
         EXPECT_TRUE(Holds(q, 100, 7));
         EXPECT_EQ(GetScriptHeap().GetUsedBytes(), kTlsfOverhead); // the old block went back
         Alloc(q, 4096, 0);
       }},
      {"shrinking a global block to 100 moves it in with its contents",
       [] {
         void* p = Alloc(nullptr, 0, 5000);
         Fill(p, 5000, 3);
         void* q = Alloc(p, 5000, 100);
         EXPECT_TRUE(InScriptHeap(q));
         EXPECT_TRUE(Holds(q, 100, 3));
         EXPECT_EQ(GetScriptBytesInMainHeap(), 0u);
         Alloc(q, 100, 0);
       }},
      {"resizing a global block always moves it, even when it stays large",
       [] {
         void* p = Alloc(nullptr, 0, 5000);
         Fill(p, 5000, 9);
         void* q = Alloc(p, 5000, 6000);
         EXPECT_NE(q, p);
         EXPECT_TRUE(Holds(q, 5000, 9));
         EXPECT_EQ(GetScriptBytesInMainHeap(), HeapBlockSize(q));
         Alloc(q, 6000, 0);
       }},
      {"the same size keeps the pointer in either heap",
       [] {
         void* small = Alloc(nullptr, 0, 64);
         void* large = Alloc(nullptr, 0, 8192);
         const uint64_t before = GetScriptBytesInMainHeap();
         EXPECT_EQ(Alloc(small, 64, 64), small);
         EXPECT_EQ(Alloc(large, 8192, 8192), large);
         EXPECT_EQ(GetScriptBytesInMainHeap(), before);
         Alloc(small, 64, 0);
         Alloc(large, 8192, 0);
       }},
      {"a free takes back exactly what the allocation added",
       [] {
         void* a = Alloc(nullptr, 0, 10000);
         const uint64_t one = GetScriptBytesInMainHeap();
         void* b = Alloc(nullptr, 0, 70000);
         Alloc(a, 10000, 0);
         EXPECT_EQ(GetScriptBytesInMainHeap(), HeapBlockSize(b));
         Alloc(b, 70000, 0);
         EXPECT_EQ(GetScriptBytesInMainHeap(), 0u);
         EXPECT_GT(one, 0u);
       }},
      {"a full script heap sends small blocks to the global heap",
       [] {
         std::vector<SizedBlock> filled = FillScriptHeap(2048);
         void* p = Alloc(nullptr, 0, 64);
         EXPECT_FALSE(InScriptHeap(p));
         EXPECT_EQ(GetScriptBytesInMainHeap(), 64u); // pooled there too: its class's size
         // A script block that cannot grow in place moves out as well.
         Fill(filled.back().p, 2048, 5);
         void* grown = Alloc(filled.back().p, 2048, 3000);
         EXPECT_FALSE(InScriptHeap(grown));
         EXPECT_TRUE(Holds(grown, 2048, 5));
         filled.pop_back();
         Alloc(grown, 3000, 0);
         Alloc(p, 64, 0);
         FreeAll(filled);
       }},
      {"a refusing global heap gives null and keeps the block",
       [] {
         void* large = Alloc(nullptr, 0, 5000);
         Fill(large, 5000, 1);
         std::vector<SizedBlock> filled = FillScriptHeap(2048);
         Fill(filled.back().p, 2048, 2);
         SetScriptGlobalHeapRefusing(true);
         EXPECT_EQ(Alloc(nullptr, 0, 10000), nullptr);
         EXPECT_EQ(Alloc(nullptr, 0, 64), nullptr);
         EXPECT_EQ(Alloc(large, 5000, 9000), nullptr);
         EXPECT_EQ(Alloc(filled.back().p, 2048, 3000), nullptr);
         EXPECT_TRUE(Holds(large, 5000, 1));
         EXPECT_TRUE(Holds(filled.back().p, 2048, 2));
         EXPECT_EQ(GetScriptBytesInMainHeap(), HeapBlockSize(large));
         SetScriptGlobalHeapRefusing(false);
         Alloc(large, 5000, 0);
         FreeAll(filled);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    ExpectScriptMemoryReturned();
  }
}

// Blocks of the size a whole private heap holds, all freed again.
size_t BlocksThatFit(size_t size) {
  std::vector<SizedBlock> blocks = FillScriptHeap(size);
  FreeAll(blocks);
  return blocks.size();
}
size_t LargeBlocksThatFit() { return BlocksThatFit(2048); }

// Small blocks live headerless in pooled chunks of the heap, or of the
// global heap once the private one is full: under random allocation,
// resizing within and across classes, between the pools, TLSF and the
// global heap, and frees, every block keeps its bytes and the used bytes of
// both heaps count exactly the live blocks (a pooled one its class's size);
// a heap filled with other sizes still works; once everything is freed the
// chunks are back and the heap is whole again.
TEST_F(ScriptHeapTest, PooledSmallBlocksKeepTheHeapExactAndWhole) {
  struct Live {
    void* p;
    size_t size;
    unsigned char seed;
  };
  const size_t fitBefore = LargeBlocksThatFit();
  ASSERT_GT(fitBefore, 0u);
  std::mt19937 random(24);
  std::vector<Live> live;
  auto usedByLive = [&] {
    size_t used = kTlsfOverhead;
    for (const Live& b : live)
      if (InScriptHeap(b.p)) used += UsedBy(b.p, b.size);
    return used;
  };
  auto globalByLive = [&] {
    uint64_t bytes = 0;
    for (const Live& b : live) {
      if (!InScriptHeap(b.p))
        bytes += svm::SmallBlockPool::IsPooled(b.size) ? svm::SmallBlockPool::PooledBytes(b.size) : HeapBlockSize(b.p);
    }
    return bytes;
  };
  // From step 8000 to 14000 the private heap is full, so blocks of every
  // size go to the global heap and move between the heaps on resizes.
  std::vector<SizedBlock> ballast;
  auto randomSize = [&] { return random() % 8 ? 1 + random() % 520 : 1 + random() % 6000; };
  for (int step = 0; step < 20000; ++step) {
    if (step == 8000) ballast = FillScriptHeap(2048);
    if (step == 14000) {
      size_t pooledOutside = 0;
      for (const Live& b : live) pooledOutside += !InScriptHeap(b.p) && svm::SmallBlockPool::IsPooled(b.size);
      EXPECT_GT(pooledOutside, 100u);
      FreeAll(ballast);
      ballast.clear();
    }
    unsigned choice = random() % 10;
    if (live.empty() || choice < 5) {
      Live b{nullptr, randomSize(), static_cast<unsigned char>(random())};
      b.p = Alloc(nullptr, 0, b.size);
      ASSERT_NE(b.p, nullptr);
      Fill(b.p, b.size, b.seed);
      live.push_back(b);
    } else if (choice < 8) {
      Live& b = live[random() % live.size()];
      size_t nsize = randomSize();
      void* q = Alloc(b.p, b.size, nsize);
      ASSERT_NE(q, nullptr);
      ASSERT_TRUE(Holds(q, std::min(b.size, nsize), b.seed)) << b.size << " -> " << nsize;
      b.p = q;
      b.size = nsize;
      Fill(b.p, b.size, b.seed);
    } else {
      size_t at = random() % live.size();
      ASSERT_TRUE(Holds(live[at].p, live[at].size, live[at].seed));
      Alloc(live[at].p, live[at].size, 0);
      live[at] = live.back();
      live.pop_back();
    }
    if (step % 997 == 0) {
      if (ballast.empty()) {
        ASSERT_EQ(GetScriptHeap().GetUsedBytes(), usedByLive()) << "step " << step;
      }
      ASSERT_EQ(GetScriptBytesInMainHeap(), globalByLive()) << "step " << step;
    }
  }
  // Filled up to the last byte with other sizes, pooled and not, the count
  // stays exact.
  for (size_t fillSize : {2048, 40}) {
    std::vector<SizedBlock> filled = FillScriptHeap(fillSize);
    size_t usedByFill = 0;
    for (const SizedBlock& b : filled) usedByFill += UsedBy(b.p, b.size);
    EXPECT_EQ(GetScriptHeap().GetUsedBytes(), usedByLive() + usedByFill);
    FreeAll(filled);
  }
  for (const Live& b : live) {
    EXPECT_TRUE(Holds(b.p, b.size, b.seed));
    Alloc(b.p, b.size, 0);
  }
  live.clear();
  ExpectScriptMemoryReturned();
  EXPECT_EQ(LargeBlocksThatFit(), fitBefore);
}

// A pooled block costs its class's size and no header: a heap of 48-byte
// blocks holds well over the 64-byte slices TLSF blocks of that size take,
// and the pool's chunks go back with the last block.
TEST_F(ScriptHeapTest, SmallBlocksCostTheirClassSizeOnly) {
  void* p = Alloc(nullptr, 0, 100);
  EXPECT_EQ(GetScriptHeap().GetUsedBytes(), kTlsfOverhead + 112);
  void* q = Alloc(p, 100, 112); // the same class: the block stays
  EXPECT_EQ(q, p);
  Alloc(q, 112, 0);
  ExpectScriptMemoryReturned();
  const size_t fit = BlocksThatFit(48);
  EXPECT_GT(fit, (ScriptHeap::kHeapBytes - kTlsfOverhead) / 64 * 5 / 4);
}

TEST_F(ScriptHeapTest, EveryStateGivesItsBytesBackWhenItCloses) {
  scripttest::StressEveryState();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ScriptManager::CreateState());
    lua_State* L = ScriptManager::GetState();
    // Strings and tables of every size, some past the small-block limit.
    ASSERT_EQ(luaL_dostring(L,
                            "t = {} for i = 1, 300 do t[i] = string.rep('x', i * 37) end "
                            "u = {} for i = 1, 5000 do u[i] = i end"),
              0);
    EXPECT_GT(GetScriptBytesInMainHeap(), 0u);
    EXPECT_GT(GetScriptHeap().GetUsedBytes(), kTlsfOverhead);
    ScriptManager::DestroyState();
    ExpectScriptMemoryReturned();
  }
  ScriptManager::Hooks().mStateCreated = nullptr;
}

TEST_F(ScriptHeapTest, AStateTheAllocatorRefusesIsNoStateAndOneLine) {
  scripttest::ConsoleCapture console;
  std::vector<SizedBlock> filled = FillScriptHeap(64);
  SetScriptGlobalHeapRefusing(true);
  EXPECT_FALSE(ScriptManager::CreateState());
  EXPECT_EQ(ScriptManager::GetState(), nullptr);
  ASSERT_EQ(console.Lines().size(), 1u);
  EXPECT_EQ(console.Lines()[0].level, 0);
  SetScriptGlobalHeapRefusing(false);
  FreeAll(filled);
}

} // namespace
