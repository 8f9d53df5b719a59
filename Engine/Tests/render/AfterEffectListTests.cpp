// The after-effect pass list: records join it in the order made, leave it
// when destroyed, and clearing it frees every record and the ids' storage
// where it came from (one id in the small size-class pool, more on the
// global heap).
#include "core/Heap.h"
#include "core/Pool.h"
#include "core/StandInCalls.h"
#include "core/Thread.h"
#include "render/device/RenderPassInfo.h"
#include "render/device/RenderResources.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

class AfterEffectList : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    ClearAfterEffectList(List());
  }
  void TearDown() override { ClearAfterEffectList(List()); }

  static RenderPassInfo::List& List() { return RenderPassInfo::GetList(); }
  static std::vector<int32_t> Ids() {
    std::vector<int32_t> out;
    for (RenderPassInfo* r = List().mpHead; r; r = r->mpNext) out.push_back(r->mPassId);
    return out;
  }
};

TEST_F(AfterEffectList, RecordsStartAsTheListExpects) {
  ClearAfterEffectList(List()); // an empty list stays empty
  EXPECT_EQ(List().mCount, 0);
  RenderPassInfo* record = RenderPassInfo::Create(36);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(List().mpHead, record);
  EXPECT_EQ(List().mpTail, record);
  EXPECT_TRUE(record->mhEffect.IsEmpty());
  EXPECT_TRUE(record->mInputIds.empty() && record->mOutputIds.empty());
  EXPECT_FALSE(record->mbRequested);
  EXPECT_TRUE(record->mbPingPong);
  EXPECT_FALSE(record->mbWritesMainTarget);
  EXPECT_EQ(record->mCachedEffectQuality, 4);
}

TEST_F(AfterEffectList, ClearingFreesEveryRecord) {
  const uint64_t before = Heap::GetAllocatedBytes();
  for (int32_t id : {30, 29, 31}) RenderPassInfo::Create(id);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{30, 29, 31}));
  EXPECT_EQ(List().mCount, 3);
  ClearAfterEffectList(List());
  EXPECT_EQ(List().mCount, 0);
  EXPECT_EQ(List().mpHead, nullptr);
  EXPECT_EQ(List().mpTail, nullptr);
  EXPECT_EQ(Heap::GetAllocatedBytes(), before);
  // The device's clean-up empties the same list.
  RenderPassInfo::Create(1);
  ClearAfterEffectTrees();
  EXPECT_EQ(List().mCount, 0);
}

TEST_F(AfterEffectList, IdStorageGoesBackWhereItCameFrom) {
  Pool* small = Pool::FindForSize(sizeof(int32_t));
  const uint64_t heapBefore = Heap::GetAllocatedBytes();
  RenderPassInfo* record = RenderPassInfo::Create(45);
  const uint64_t poolBefore = small->GetUsedBytes();
  const uint64_t heapWithRecord = Heap::GetAllocatedBytes();
  record->mInputIds.push_back(0);
  record->mOutputIds.push_back(20);
  EXPECT_EQ(small->GetUsedBytes(), poolBefore + 2 * uint64_t(small->GetBlockSize()));
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapWithRecord);
  ClearAfterEffectList(List());
  EXPECT_EQ(small->GetUsedBytes(), poolBefore);
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapBefore);

  record = RenderPassInfo::Create(27);
  record->mOutputIds.reserve(2);
  record->mOutputIds.push_back(8);
  record->mOutputIds.push_back(9);
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapWithRecord + 2 * sizeof(int32_t));
  EXPECT_EQ(small->GetUsedBytes(), poolBefore);
  delete record;
  EXPECT_EQ(List().mCount, 0);
  EXPECT_EQ(Heap::GetAllocatedBytes(), heapBefore);
}

TEST_F(AfterEffectList, MakingAPassAgainReplacesItsRecord) {
  for (int32_t id : {32, 33, 34}) RenderPassInfo::Create(id);
  RenderPassInfo* old = RenderPassInfo::Find(33);
  old->mInputIds.push_back(1);
  RenderPassInfo* made = RenderPassInfo::Create(33);
  EXPECT_EQ(List().mCount, 3);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{32, 34, 33}));
  EXPECT_EQ(RenderPassInfo::Find(33), made);
  EXPECT_TRUE(made->mInputIds.empty());
  // A record destroyed from the middle leaves the list whole.
  delete RenderPassInfo::Find(34);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{32, 33}));
  EXPECT_EQ(List().mpHead->mpNext, List().mpTail);
  EXPECT_EQ(List().mpTail->mpPrev, List().mpHead);
}

} // namespace
