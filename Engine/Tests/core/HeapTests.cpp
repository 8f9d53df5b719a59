/*
 * Checks the heap's memory budget against physical memory, its running count of allocated bytes,
 * the category names and the two allocator classes. Each budget case is checked twice: once
 * through the pure function, and again through an overridden platform figure. Byte counts are
 * compared as differences from a starting value.
 */
#include "Platform/Memory/PhysicalMemory.h"
#include "core/Heap.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMB = 1024ull * 1024ull;
constexpr uint64_t kGB = 1024ull * kMB;

struct BudgetCase {
  uint64_t physical;
  uint32_t budget;
};

TEST(Heap, BudgetFollowsPhysicalMemoryClamp) {
  // The budget equals physical memory below 1 GB. It is 512 MB from 1.25 GB through 1.5 GB, 768 MB
  // at 1.75 GB, and 1 GB from 2 GB up.
  const BudgetCase cases[] = {
      {512 * kMB, 512 * kMB},         // below 1 GB
      {kGB + kGB / 4, 512 * kMB},     // 1.25 GB
      {kGB + 3 * kGB / 4, 768 * kMB}, // 1.75 GB
      {2 * kGB, static_cast<uint32_t>(kGB)},
      {6 * kGB, static_cast<uint32_t>(kGB)},
      {kGB + kGB / 2, 512 * kMB}, // exactly 1.5 GB
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Heap::BudgetForPhysicalMemory(c.physical), c.budget) << c.physical;
    // The same figure injected through the platform query.
    plat::SetPhysicalMemoryOverride(c.physical);
    Heap::ResetBudgetForTesting();
    EXPECT_EQ(Heap::GetBudget(), c.budget) << c.physical;
  }
  // Clearing the override and rebuilding the budget keeps the last case's figure from reaching
  // later tests.
  plat::SetPhysicalMemoryOverride(0);
  Heap::ResetBudgetForTesting();
  Heap::RefreshBudget();
}

TEST(Heap, AllocAndFreeRestoreTheTotal) {
  uint64_t before = Heap::GetAllocatedBytes();
  for (size_t n : {1u, 13u, 24u, 100u, 4097u}) {
    void* p = Heap::Alloc(n);
    ASSERT_NE(p, nullptr);
    // The count grows by the usable block size, which may exceed the request.
    EXPECT_EQ(Heap::GetAllocatedBytes(), before + HeapBlockSize(p));
    EXPECT_GE(HeapBlockSize(p), n);
    Heap::Free(p);
    EXPECT_EQ(Heap::GetAllocatedBytes(), before);
  }
  Heap::Free(nullptr);
  EXPECT_EQ(Heap::GetAllocatedBytes(), before);
}

TEST(Heap, ReallocCountsTheDifferenceOfUsableSizes) {
  uint64_t before = Heap::GetAllocatedBytes();
  void* p = Heap::Realloc(nullptr, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Heap::GetAllocatedBytes(), before + HeapBlockSize(p));
  // After growing, only the new block is counted, so the old block's size has been taken back.
  p = Heap::Realloc(p, 5000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Heap::GetAllocatedBytes(), before + HeapBlockSize(p));
  Heap::Free(p);
  EXPECT_EQ(Heap::GetAllocatedBytes(), before);
}

TEST(Heap, NewAndDeleteAreCounted) {
  uint64_t before = Heap::GetAllocatedBytes();
  auto* p = new int[1000];
  // Global new[] is counted too: at least the 4000 bytes of 1000 four-byte ints.
  EXPECT_GE(Heap::GetAllocatedBytes(), before + 4000);
  delete[] p;
  EXPECT_EQ(Heap::GetAllocatedBytes(), before);
}

TEST(Heap, CategoriesAreIgnoredAndNamed) {
  EXPECT_EQ(Heap::GetAllocatedBytes(-1), Heap::GetAllocatedBytes(5));
  EXPECT_EQ(Heap::GetBudget(-1), Heap::GetBudget(5));
  EXPECT_STREQ(AllocTypeName(18), "eInputMapperAlloc");
  EXPECT_STREQ(AllocTypeName(-1), "eErrorAlloc");
  EXPECT_STREQ(AllocTypeName(0), "eLuaAlloc");
  EXPECT_STREQ(AllocTypeName(21), "eOverhead");
  // Codes out of range on either side, 22 and -2, get the fallback name.
  EXPECT_STREQ(AllocTypeName(22), "Unknown alloc type");
  EXPECT_STREQ(AllocTypeName(-2), "Unknown alloc type");
  EXPECT_EQ(Heap::LivenessWord(), 0x12345678u);
}

TEST(Heap, AllocatorInterfaces) {
  Z7HeapAllocator heap;
  Z7NullAllocator null;
  IZ7Allocator* a = &heap;
  void* p = a->Allocate(64);
  EXPECT_NE(p, nullptr);
  a->Free(p);
  a = &null;
  EXPECT_EQ(a->Allocate(64), nullptr);
  a->Free(nullptr);
}

} // namespace
