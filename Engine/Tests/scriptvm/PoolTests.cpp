// The small-block pool behind luaL_newstate: blocks keep their contents and
// never overlap across reallocations within and between size classes and
// the C library's blocks; free blocks are poisoned in the sanitizer build;
// closing gives every chunk back, live pooled blocks included.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_pool.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#if defined(ENGINE_SANITIZE) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POOL_TEST_POISONING 1
#else
#define POOL_TEST_POISONING 0
#endif

namespace {

using svm::SmallBlockPool;

struct Block {
  unsigned char* p;
  size_t size;
  unsigned char fill;
};

bool Holds(const Block& b) {
  for (size_t i = 0; i < b.size; ++i)
    if (b.p[i] != b.fill) return false;
  return true;
}

// Sizes on both sides of the pooled limit, class edges included.
size_t RandomSize(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return 1 + rng() % 64;
    case 1: return 1 + rng() % SmallBlockPool::kMaxPooledSize;
    case 2: return SmallBlockPool::kMaxPooledSize - 8 + rng() % 17;
    default: return 1 + rng() % 4000;
  }
}

TEST(SmallBlockPool, RandomAllocationsKeepTheirBytesAndCloseWithLiveBlocks) {
  SmallBlockPool* pool = SmallBlockPool::Create();
  ASSERT_NE(pool, nullptr);
  std::mt19937 rng(12345);
  std::vector<Block> live;
  unsigned char nextFill = 1;
  for (int step = 0; step < 60000; ++step) {
    unsigned action = rng() % 10;
    if (live.empty() || action < 4) {
      size_t size = RandomSize(rng);
      void* p = SmallBlockPool::Allocate(pool, nullptr, 0, size);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % SmallBlockPool::kGrain, 0u);
      Block b{static_cast<unsigned char*>(p), size, nextFill++};
      std::memset(b.p, b.fill, b.size);
      live.push_back(b);
    } else if (action < 7) {
      // Resize: the common prefix survives, whatever classes the two sizes fall in.
      size_t at = rng() % live.size();
      Block& b = live[at];
      ASSERT_TRUE(Holds(b)) << "block of " << b.size << " bytes changed while live";
      size_t size = RandomSize(rng);
      void* p = SmallBlockPool::Allocate(pool, b.p, b.size, size);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % SmallBlockPool::kGrain, 0u);
      b.p = static_cast<unsigned char*>(p);
      size_t kept = b.size < size ? b.size : size;
      b.size = kept;
      ASSERT_TRUE(Holds(b)) << "resize to " << size << " lost bytes";
      b.size = size;
      b.fill = nextFill++;
      std::memset(b.p, b.fill, b.size);
    } else {
      size_t at = rng() % live.size();
      ASSERT_TRUE(Holds(live[at]));
      EXPECT_EQ(SmallBlockPool::Allocate(pool, live[at].p, live[at].size, 0), nullptr);
      live[at] = live.back();
      live.pop_back();
    }
    if (nextFill == 0) nextFill = 1;
  }
  size_t pooled = 0;
  for (const Block& b : live) {
    ASSERT_TRUE(Holds(b)) << "overlapping blocks";
    // Larger blocks are the C library's: only pooled ones stay for the close.
    if (b.size > SmallBlockPool::kMaxPooledSize) SmallBlockPool::Allocate(pool, b.p, b.size, 0);
    else ++pooled;
  }
  ASSERT_GT(pooled, 1000u);
  EXPECT_GT(pool->ChunkBytes(), 0u);
  SmallBlockPool::Destroy(pool); // the leak checker sees every chunk go
}

TEST(SmallBlockPool, FreedBlocksAreReusedWithinTheirClassAndPoisoned) {
  SmallBlockPool* pool = SmallBlockPool::Create();
  ASSERT_NE(pool, nullptr);
  void* a = SmallBlockPool::Allocate(pool, nullptr, 0, 40);
  void* b = SmallBlockPool::Allocate(pool, nullptr, 0, 100);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Same class: the block stays where it is.
  EXPECT_EQ(SmallBlockPool::Allocate(pool, a, 40, 48), a);
  SmallBlockPool::Allocate(pool, a, 48, 0);
#if POOL_TEST_POISONING
  EXPECT_TRUE(__asan_address_is_poisoned(a));
  EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char*>(a) + 47));
  EXPECT_FALSE(__asan_address_is_poisoned(b));
#endif
  // A freed block is the next one its class hands out.
  EXPECT_EQ(SmallBlockPool::Allocate(pool, nullptr, 0, 33), a);
  size_t chunks = pool->ChunkBytes();
  SmallBlockPool::Destroy(pool);
  EXPECT_EQ(chunks, SmallBlockPool::kChunkSize);
}

// A whole state on the pool, with the collector in the stress mode the
// environment names (the gc_stress runs of this suite): objects of every
// pooled kind are made and dropped; closing gives the pool back.
TEST(SmallBlockPool, StateRunsAndClosesOnThePool) {
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  svm::SetCollectorStress(L, svm::CollectorStressFromEnvironment());
  luaL_openlibs(L);
  const char* script = R"(
    local keep = {}
    for i = 1, 300 do
      local t = {i, tostring(i), {x = i}}
      local f = function() return t[1] + i end
      keep[i % 17 + 1] = {f, t, ("s"):rep(i % 600)}
      assert(f() == 2 * i)
    end
    local n = 0
    for _, v in pairs(keep) do n = n + #v[3] end
    return n
  )";
  ASSERT_EQ(luaL_loadstring(L, script), 0) << lua_tostring(L, -1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
  int expected = 0;
  for (int slot = 0; slot < 17; ++slot) {
    int last = 0;
    for (int i = 1; i <= 300; ++i)
      if (i % 17 == slot) last = i;
    expected += last % 600;
  }
  EXPECT_EQ(lua_tointeger(L, -1), expected);
  lua_close(L);
}

} // namespace
