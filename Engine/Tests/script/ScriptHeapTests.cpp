// The script allocator: which heap a block lives in, moves between them,
// the two figures the collection policy reads, and the heaps running out.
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
// the smallest blocks into what is left, so that nothing fits any more; the
// last block is one of the size asked for.
std::vector<SizedBlock> FillScriptHeap(size_t blockSize) {
  std::vector<SizedBlock> blocks, crumbs;
  while (void* p = GetScriptHeap().Alloc(blockSize)) blocks.push_back({p, blockSize});
  for (size_t crumb : {size_t(256), size_t(1)})
    while (void* p = GetScriptHeap().Alloc(crumb)) crumbs.push_back({p, crumb});
  blocks.insert(blocks.begin(), crumbs.begin(), crumbs.end());
  return blocks;
}

void FreeAll(const std::vector<SizedBlock>& blocks) {
  for (const SizedBlock& b : blocks) ScriptManager::FreeBlock(b.p);
}

// The private heap as its blocks lie: the used ones and the largest free one.
struct HeapWalk {
  size_t used = 0;        // blocks in use
  size_t usedBytes = 0;   // their sizes
  size_t largestFree = 0; // the largest free block's size
};
HeapWalk WalkScriptHeap() {
  HeapWalk walk;
  TlsfWalkHeap(
      GetScriptHeap().GetTlsfHeap().GetControl(),
      [](void*, size_t size, bool used, void* user) {
        HeapWalk& w = *static_cast<HeapWalk*>(user);
        if (used) {
          ++w.used;
          w.usedBytes += size;
        } else if (size > w.largestFree) {
          w.largestFree = size;
        }
      },
      &walk);
  return walk;
}

// What the private heap's count should read for the blocks that lie in it:
// the control structure, and each block its size + 32.
size_t UsedBytesOfTheBlocks() {
  const HeapWalk walk = WalkScriptHeap();
  return kTlsfOverhead + walk.usedBytes + walk.used * 32;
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
      {"a small block resized while the script heap has room stays in it",
       [] {
         void* p = Alloc(nullptr, 0, 100);
         Fill(p, 100, 11);
         void* q = Alloc(p, 100, 200);
         EXPECT_TRUE(InScriptHeap(q));
         EXPECT_TRUE(Holds(q, 100, 11));
         void* r = Alloc(q, 200, 50);
         EXPECT_TRUE(InScriptHeap(r));
         EXPECT_TRUE(Holds(r, 50, 11));
         EXPECT_EQ(GetScriptBytesInMainHeap(), 0u);
         Alloc(r, 50, 0);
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
         EXPECT_EQ(GetScriptBytesInMainHeap(), HeapBlockSize(p));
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
size_t LargeBlocksThatFit() {
  std::vector<SizedBlock> blocks = FillScriptHeap(2048);
  FreeAll(blocks);
  return blocks.size();
}

// The two figures the collection policy reads: the private heap counts
// 6,000 bytes and each block its size + 32 against its 5 MB, the global heap
// the real size of each script block in it. 20,000 live 40-byte blocks
// (the size of a small table) read 0.276 of the range, and the policy's
// line comes where that count reaches 0.8.
TEST_F(ScriptHeapTest, TheFiguresCountEveryBlockAsItLies) {
  ScriptManager::SetPolicyEnvironment(nullptr);
  std::vector<void*> blocks;
  for (int i = 0; i < 20000; ++i) blocks.push_back(Alloc(nullptr, 0, 40));
  EXPECT_EQ(GetScriptHeap().GetUsedBytes(), UsedBytesOfTheBlocks());
  EXPECT_EQ(GetScriptHeap().GetUsedBytes(), 6000u + 20000u * (40u + 32u));
  EXPECT_NEAR(GetScriptHeap().GetPercentUsed(), 0.276, 0.0005);
  EXPECT_FALSE(ScriptManager::IsLuaMemoryLow());

  // The first block that takes the count to 0.8 of the range.
  size_t lowAt = 0;
  while (float(6000 + (20000 + lowAt) * 72) / float(ScriptHeap::kHeapBytes) < 0.8f) ++lowAt;
  for (size_t i = 1; i < lowAt; ++i) blocks.push_back(Alloc(nullptr, 0, 40));
  EXPECT_FALSE(ScriptManager::IsLuaMemoryLow());
  blocks.push_back(Alloc(nullptr, 0, 40));
  EXPECT_TRUE(ScriptManager::IsLuaMemoryLow());
  EXPECT_EQ(GetScriptHeap().GetUsedBytes(), UsedBytesOfTheBlocks());
  EXPECT_EQ(GetScriptBytesInMainHeap(), 0u);
  for (void* p : blocks) Alloc(p, 40, 0);
}

// A block goes to the global heap only when the private heap has no room
// for it: small blocks fill the holes a full heap has left, wherever they
// are, before the first one goes out.
TEST_F(ScriptHeapTest, SmallBlocksLeaveOnlyWhenThePrivateHeapHasNoRoom) {
  std::vector<SizedBlock> filled = FillScriptHeap(2048);
  // A 2 KB hole after every eighth large block.
  std::vector<SizedBlock> kept;
  size_t holes = 0;
  for (size_t i = 0; i < filled.size(); ++i) {
    if (filled[i].size == 2048 && i % 8 == 0) {
      ScriptManager::FreeBlock(filled[i].p);
      ++holes;
    } else {
      kept.push_back(filled[i]);
    }
  }
  ASSERT_GT(holes, 100u);
  std::vector<void*> small;
  for (;;) {
    void* p = Alloc(nullptr, 0, 40);
    ASSERT_NE(p, nullptr);
    if (!InScriptHeap(p)) {
      EXPECT_LT(WalkScriptHeap().largestFree, 40u) << small.size() << " small blocks in";
      EXPECT_EQ(GetScriptBytesInMainHeap(), HeapBlockSize(p));
      Alloc(p, 40, 0);
      break;
    }
    small.push_back(p);
  }
  EXPECT_GE(small.size(), holes * (2048 / 48));
  for (void* p : small) Alloc(p, 40, 0);
  FreeAll(kept);
}

// Under random allocation, resizing and frees, between the heaps too (for
// a stretch the private heap is full), every block keeps its bytes and both
// figures count exactly the live blocks: the private heap's what its
// blocks add up to when walked, the global heap's their real sizes. Once
// everything is freed the private heap is whole again.
TEST_F(ScriptHeapTest, TheFiguresStayExactUnderRandomUse) {
  struct Live {
    void* p;
    size_t size;
    unsigned char seed;
  };
  const size_t fitBefore = LargeBlocksThatFit();
  ASSERT_GT(fitBefore, 0u);
  std::mt19937 random(24);
  std::vector<Live> live;
  auto globalByLive = [&] {
    uint64_t bytes = 0;
    for (const Live& b : live)
      if (!InScriptHeap(b.p)) bytes += HeapBlockSize(b.p);
    return bytes;
  };
  // From step 8000 to 14000 the private heap is full, so blocks of every
  // size go to the global heap and move between the heaps on resizes.
  std::vector<SizedBlock> ballast;
  auto randomSize = [&] { return random() % 8 ? 1 + random() % 520 : 1 + random() % 6000; };
  for (int step = 0; step < 20000; ++step) {
    if (step == 8000) ballast = FillScriptHeap(2048);
    if (step == 14000) {
      size_t smallOutside = 0;
      for (const Live& b : live) smallOutside += !InScriptHeap(b.p) && b.size < ScriptHeap::kSmallBlockLimit;
      EXPECT_GT(smallOutside, 100u);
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
      ASSERT_EQ(GetScriptHeap().GetUsedBytes(), UsedBytesOfTheBlocks()) << "step " << step;
      ASSERT_EQ(GetScriptBytesInMainHeap(), globalByLive()) << "step " << step;
    }
  }
  for (const Live& b : live) {
    EXPECT_TRUE(Holds(b.p, b.size, b.seed));
    Alloc(b.p, b.size, 0);
  }
  live.clear();
  ExpectScriptMemoryReturned();
  EXPECT_EQ(LargeBlocksThatFit(), fitBefore);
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
