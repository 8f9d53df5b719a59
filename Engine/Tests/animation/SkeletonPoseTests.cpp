// Whole-pose mixing: bone tracks gathered into compound values, keyed pose
// values written by bone name, the pose mixer's levels, additive layers and
// pass-through, the instance taking values into its mixers, and the
// post-processor pass through test doubles of the IK classes.
#include "../resource/FileTestSupport.h"
#include "MixerTestKit.h"
#include "ModuleTemplateFolder.h"
#include "animation/AnimationTypes.h"
#include "animation/IKSkeleton.h"
#include "animation/InverseKinematics.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseCompoundValue.h"
#include "animation/SkeletonPoseMixer.h"
#include "chore/ChoreAgentInst.h"
#include "core/Heap.h"
#include "core/Set.h"
#include "core/TempBuffer.h"
#include "core/Timer.h"
#include "meta/MetaStream.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "support/MathExpect.h"
#include "support/TestSupport.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

namespace {

using animtest::MixerTest;
using animtest::MixerValues;

class SkeletonPoses : public MixerTest {
protected:
  // A skeleton of n joints "b0" .. "b<n-1>", each a root.
  void MakeSkeleton(int n) {
    for (int i = 0; i < n; ++i) {
      Skeleton::Entry e;
      e.mJointName = Symbol(("b" + std::to_string(i)).c_str());
      e.mParentIndex = -1;
      e.mAnimTranslationScale = Vector3::One;
      mSkeleton.mEntries.Append(e);
    }
  }
  // A pose prepared as the instance prepares it.
  SkeletonPose& Prepare() {
    if (mMark < 0) mMark = ThreadTempBuffer::GetMark();
    mPose.Init(&mSkeleton);
    EXPECT_TRUE(mPose.AllocateAll());
    return mPose;
  }
  void TearDown() override {
    if (mMark >= 0) ThreadTempBuffer::SetMark(mMark);
    MixerTest::TearDown();
  }
  AnimationMixer<SkeletonPose>* NewMixer() {
    CreateAnimMixerInfo info;
    PerformMetaOperation(nullptr, GetMetaClassDescription<SkeletonPose>(), nullptr, eMetaOperation_CreateAnimMixer,
                         &info);
    EXPECT_NE(info.mpMixer, nullptr);
    return static_cast<AnimationMixer<SkeletonPose>*>(info.mpMixer);
  }

  Skeleton mSkeleton;
  SkeletonPose mPose;
  int32_t mMark = -1;
};

// A whole pose: per bone a transform and a contribution scale (the
// contribution written is the bone's weight times it), an additive
// transform when additive, a pass-through factor per bone.
struct FakePose : AnimationValueInterfaceBase {
  FakePose(const Transform& t, float scale, int bones) : mValue(t) {
    SetValueKind(8);
    mScale.assign(bones, scale);
    mPassThrough.assign(bones, 1.0f);
  }
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<SkeletonPose>(); }
  void ComputeValue(void* out, float, const float* w) override {
    ++mCalls;
    auto* p = static_cast<SkeletonPose*>(out);
    mWeights.assign(w, w + p->mBoneCount);
    if (mFlags & kFlagAdditive) {
      for (int32_t i = 0; i < p->mBoneCount; ++i) p->mBoneAdditiveValues[i] = mValue;
    } else {
      float sum = 0.0f;
      for (int32_t i = 0; i < p->mBoneCount; ++i) {
        p->mBoneValues[i] = mValue;
        sum += p->mBoneContributions[i] = w[i] * mScale[i];
      }
      p->mContributionState = SkeletonPose::SummaryState(sum, p->mBoneCount);
    }
    if (p->mBonePassThrough)
      for (int32_t i = 0; i < p->mBoneCount; ++i) p->mBonePassThrough[i] = mPassThrough[i];
  }
  Transform mValue;
  std::vector<float> mScale;
  std::vector<float> mPassThrough;
  std::vector<float> mWeights;
  int mCalls = 0;
};

// One joint's track: its transform with the weight as both contributions.
struct Track : AnimatedValueInterface<Transform> {
  Track(const char* name, const Transform& t) : mValue(t) {
    mName = Symbol(name);
    SetValueKind(3);
  }
  void ComputeValue(void* out, float, const float* w) override {
    ++mCalls;
    auto& r = *static_cast<ComputedValue<Transform>*>(out);
    r.mValue = mValue;
    r.mAdditiveValue = mValue;
    r.mTranslationContribution = r.mRotationContribution = w[0];
  }
  Transform mValue;
  int mCalls = 0;
};

using mathtest::ExpectNear;

const float kH = std::sqrt(0.5f);
const Quaternion kQuarterZ(0, 0, kH, kH);
const Quaternion kQuarterX(kH, 0, 0, kH);

// ---------------------------------------------------------------- the mixer

TEST_F(SkeletonPoses, MixerLevelsBlendBoneByBone) {
  MakeSkeleton(2);
  struct Source {
    int priority;
    float contribution;
    Transform value;
    float scale = 1.0f;
    bool additive = false;
    float mix = 1.0f;
  };
  struct Row {
    const char* what;
    std::vector<Source> sources;
    Quaternion rot;
    Vector3 trans;
    float contribution;
    int32_t state;
    std::vector<int> calls;
    Quaternion additiveRot = Quaternion::Identity;
    float passThrough = 1.0f;
  };
  const Transform up(kQuarterZ, Vector3(3, 0, 0));
  const Transform side(kQuarterX, Vector3(0, 6, 0));
  Quaternion halfway;
  Quaternion::Nlerp(halfway, kQuarterX, kQuarterZ, 0.5f);
  Quaternion halfTurn;
  Quaternion::Slerp(halfTurn, Quaternion::Identity, kQuarterX, 0.5f);
  // Weights 2/3 and 1/3, rotations summed unnormalised.
  const Quaternion sum(kQuarterX.x / 3, 0, kQuarterZ.z * 2 / 3, kH);
  const Row rows[] = {
      {"one level of a full and a half pose",
       {{5, 1.0f, up}, {5, 1.0f, side, 0.5f}},
       sum,
       Vector3(2, 2, 0),
       1.0f,
       SkeletonPose::eState_Partial,
       {1, 1}},
      {"a half level over a full one",
       {{10, 1.0f, up, 0.5f}, {5, 1.0f, side}},
       halfway,
       Vector3(1.5f, 3, 0),
       1.0f,
       SkeletonPose::eState_Full,
       {1, 1}},
      {"a full level hides the lower one",
       {{10, 1.0f, up}, {5, 1.0f, side}},
       kQuarterZ,
       Vector3(3, 0, 0),
       1.0f,
       SkeletonPose::eState_Full,
       {1, 0}},
      {"an additive pose under a full level that lets it through",
       {{10, 1.0f, up}, {5, 1.0f, Transform(kQuarterX, Vector3()), 1.0f, true}},
       kQuarterZ,
       Vector3(3, 0, 0),
       1.0f,
       SkeletonPose::eState_Full,
       {1, 1},
       kQuarterX},
      {"an additive pose under a level of additive mix 0",
       {{10, 1.0f, up, 1.0f, false, 0.0f}, {5, 1.0f, Transform(kQuarterX, Vector3()), 1.0f, true}},
       kQuarterZ,
       Vector3(3, 0, 0),
       1.0f,
       SkeletonPose::eState_Full,
       {1, 0},
       Quaternion::Identity,
       0.0f},
      {"an additive pose through half",
       {{10, 1.0f, up, 1.0f, false, 0.5f}, {5, 1.0f, Transform(kQuarterX, Vector3()), 1.0f, true}},
       kQuarterZ,
       Vector3(3, 0, 0),
       1.0f,
       SkeletonPose::eState_Full,
       {1, 1},
       halfTurn,
       0.5f},
      {"a purely additive pose is not counted",
       {{10, 1.0f, Transform(kQuarterX, Vector3()), 1.0f, true}, {5, 1.0f, up}},
       kQuarterZ,
       Vector3(3, 0, 0),
       1.0f,
       SkeletonPose::eState_Full,
       {1, 1},
       kQuarterX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    AnimationMixer<SkeletonPose>* mixer = NewMixer();
    std::vector<FakePose*> poses;
    for (const Source& s : r.sources) {
      auto* pose = new FakePose(s.value, s.scale, 2);
      if (s.additive) pose->mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
      pose->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
      mixer->AddValue(Controller(s.priority, s.contribution, s.mix), pose, nullptr, 1);
      poses.push_back(pose);
    }
    SkeletonPose& out = Prepare();
    mixer->ComputeValue(&out, 0.0f, SkeletonPoseUnitWeights());
    for (int32_t b = 0; b < 2; ++b) {
      ExpectNear(out.mBoneValues[b].mRot, r.rot, 1e-5f);
      ExpectNear(out.mBoneValues[b].mTrans, r.trans, 1e-5f);
      EXPECT_NEAR(out.mBoneContributions[b], r.contribution, 1e-6);
      ExpectNear(out.mBoneAdditiveValues[b].mRot, r.additiveRot, 1e-5f);
      EXPECT_NEAR(out.mBonePassThrough[b], r.passThrough, 1e-6);
    }
    EXPECT_EQ(out.mContributionState, r.state);
    for (size_t i = 0; i < poses.size(); ++i) EXPECT_EQ(poses[i]->mCalls, r.calls[i]) << i;
    delete mixer;
    ThreadTempBuffer::SetMark(mMark);
  }
}

TEST_F(SkeletonPoses, MixerMasksSkipsPausedAndGroupsTracks) {
  MakeSkeleton(2);
  // A mask: bone 1 gets no weight, so no contribution; its pass-through
  // still falls where the controller blocks additive poses.
  AnimationMixer<SkeletonPose>* mixer = NewMixer();
  auto* upper = new FakePose(Transform(kQuarterZ, Vector3(1, 0, 0)), 1.0f, 2);
  auto* lower = new FakePose(Transform(kQuarterX, Vector3()), 1.0f, 2);
  lower->mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
  for (FakePose* p : {upper, lower}) p->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  mixer->AddValue(Controller(10, 1.0f, 0.0f), upper, nullptr, 1);
  mixer->AddValue(Controller(5, 1.0f), lower, nullptr, 1);
  const float mask[2] = {1.0f, 0.0f};
  SkeletonPose& out = Prepare();
  mixer->ComputeValue(&out, 0.0f, mask);
  EXPECT_EQ(upper->mWeights, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(out.mBoneContributions[0], 1.0f);
  EXPECT_EQ(out.mBoneContributions[1], 0.0f);
  EXPECT_EQ(out.mBonePassThrough[1], 0.0f);
  delete mixer;
  ThreadTempBuffer::SetMark(mMark);

  // One pose under a paused controller with the skip bit: untouched.
  mixer = NewMixer();
  mixer->mFlags |= AnimationMixerBase::kFlagSkipPaused;
  auto* alone = new FakePose(Transform(kQuarterZ, Vector3(1, 0, 0)), 1.0f, 2);
  alone->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  PlaybackController* paused = Controller(5, 1.0f);
  mixer->AddValue(paused, alone, nullptr, 1);
  paused->Pause();
  SkeletonPose& still = Prepare();
  mixer->ComputeValue(&still, 0.0f, SkeletonPoseUnitWeights());
  EXPECT_EQ(alone->mCalls, 0);
  EXPECT_EQ(still.mContributionState, SkeletonPose::eState_None);
  EXPECT_EQ(still.mBoneValues[0].mRot.w, 0.0f);
  delete mixer;
  ThreadTempBuffer::SetMark(mMark);

  // 40 tracks of one controller: one record, one compound of 40 members;
  // an additive track of the same controller gets a second record.
  mixer = NewMixer();
  mixer->mName = Symbol("SkeletonPose");
  PlaybackController* c = Controller(5, 1.0f);
  std::vector<Track*> tracks;
  for (int i = 0; i < 40; ++i) {
    tracks.push_back(new Track(("t" + std::to_string(i)).c_str(), Transform()));
    mixer->AddValue(c, tracks.back(), nullptr, 1);
  }
  auto* added = new Track("t0", Transform());
  added->mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
  mixer->AddValue(c, added, nullptr, 1);
  mixer->SortValues();
  ASSERT_EQ(mixer->mActiveValues.GetCount(), 2);
  auto* compound = dynamic_cast<SkeletonPoseCompoundValue*>(mixer->FindRecord(c, false)->mpValue);
  ASSERT_NE(compound, nullptr);
  EXPECT_EQ(compound->mPoseEntries.size(), 40);
  EXPECT_EQ(compound->mName, Symbol("SkeletonPose"));
  EXPECT_EQ(compound->GetValueKind(), 8);
  EXPECT_TRUE(compound->mFlags & AnimationValueInterfaceBase::kFlagOwnedByMixer);
  EXPECT_TRUE(mixer->FindRecord(c, true)->mpValue->mFlags & AnimationValueInterfaceBase::kFlagAdditive);
  Set<Symbol> names;
  mixer->CollectNames(names);
  EXPECT_EQ(names.size(), 40u);
  EXPECT_TRUE(mixer->RemoveController(c));
  delete mixer;
  for (Track* t : tracks) delete t;
  delete added;
}

TEST_F(SkeletonPoses, MixerEdgesKeyedPosesOversizedPosesAndAFullScratchBuffer) {
  // A keyed pose of the controller is no compound: the controller's tracks
  // still gather into one compound record beside it.
  MakeSkeleton(2);
  AnimationMixer<SkeletonPose>* mixer = NewMixer();
  PlaybackController* c = Controller(5, 1.0f);
  auto* keyed = new FakePose(Transform(), 1.0f, 2);
  keyed->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  mixer->AddValue(c, keyed, nullptr, 1);
  Track a("b0", Transform()), b("b1", Transform());
  mixer->AddValue(c, &a, nullptr, 1);
  mixer->AddValue(c, &b, nullptr, 1);
  mixer->SortValues();
  ASSERT_EQ(mixer->mActiveValues.GetCount(), 2);
  AnimationMixerValueInfo* first = mixer->mActiveValues.GetHead();
  EXPECT_EQ(std::set<AnimationValueInterfaceBase*>({first->mpValue, first->NextInMixer()->mpValue}).count(keyed), 1u);
  auto* compound = dynamic_cast<SkeletonPoseCompoundValue*>(mixer->FindRecord(c, false, true)->mpValue);
  ASSERT_NE(compound, nullptr);
  EXPECT_EQ(compound->mPoseEntries.size(), 2);
  EXPECT_TRUE(mixer->RemoveController(c));
  delete mixer;

  // The pose of a skeleton above 512 joints is left as it was: the bone
  // weights cover 512.
  mSkeleton.mEntries.Clear();
  MakeSkeleton(513);
  mixer = NewMixer();
  auto* big = new FakePose(Transform(kQuarterZ, Vector3()), 1.0f, 513);
  big->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  mixer->AddValue(Controller(5, 1.0f), big, nullptr, 1);
  SkeletonPose& untouched = Prepare();
  mixer->ComputeValue(&untouched, 0.0f, SkeletonPoseUnitWeights());
  EXPECT_EQ(big->mCalls, 0);
  EXPECT_EQ(untouched.mContributionState, SkeletonPose::eState_None);
  delete mixer;
  ThreadTempBuffer::SetMark(mMark);

  // With the large scratch buffer all but full, one pose and two levels
  // still mix (from one heap block, given back).
  mSkeleton.mEntries.Clear();
  MakeSkeleton(2);
  const Transform up(kQuarterZ, Vector3(3, 0, 0));
  const Transform side(kQuarterX, Vector3(0, 6, 0));
  Quaternion halfway;
  Quaternion::Nlerp(halfway, kQuarterX, kQuarterZ, 0.5f);
  for (const bool twoLevels : {false, true}) {
    SCOPED_TRACE(twoLevels ? "two levels" : "one pose");
    mixer = NewMixer();
    auto* first = new FakePose(up, twoLevels ? 0.5f : 1.0f, 2);
    first->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
    mixer->AddValue(Controller(10, 1.0f), first, nullptr, 1);
    if (twoLevels) {
      auto* second = new FakePose(side, 1.0f, 2);
      second->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
      mixer->AddValue(Controller(5, 1.0f), second, nullptr, 1);
    }
    SkeletonPose& out = Prepare();
    // Once with room, so that the poses' own records of their weights are
    // made before the heap is counted.
    mixer->ComputeValue(&out, 0.0f, SkeletonPoseUnitWeights());
    out.Init(&mSkeleton);
    ASSERT_TRUE(out.AllocateAll());
    ASSERT_NE(ThreadTempBuffer::Allocate(size_t(ThreadTempBuffer::GetFreeBytes() - 4)), nullptr);
    const int32_t full = ThreadTempBuffer::GetMark();
    const uint64_t heap = Heap::GetAllocatedBytes();
    mixer->ComputeValue(&out, 0.0f, SkeletonPoseUnitWeights());
    EXPECT_EQ(ThreadTempBuffer::GetMark(), full);
    EXPECT_EQ(Heap::GetAllocatedBytes(), heap);
    for (int32_t i = 0; i < 2; ++i) {
      ExpectNear(out.mBoneValues[i].mRot, twoLevels ? halfway : kQuarterZ, 1e-5f);
      ExpectNear(out.mBoneValues[i].mTrans, twoLevels ? Vector3(1.5f, 3, 0) : Vector3(3, 0, 0), 1e-5f);
      EXPECT_NEAR(out.mBoneContributions[i], 1.0f, 1e-6);
    }
    EXPECT_EQ(out.mContributionState, SkeletonPose::eState_Full);
    delete mixer;
    ThreadTempBuffer::SetMark(mMark);
  }
}

// ---------------------------------------------------------------- compound values

// A compound deletes the members it owns: a copy would delete them again.
static_assert(!std::is_copy_constructible_v<SkeletonPoseCompoundValue> &&
              !std::is_copy_assignable_v<SkeletonPoseCompoundValue>);

TEST_F(SkeletonPoses, CompoundValuesBindByJointName) {
  MakeSkeleton(3);
  filetest::ConsoleCapture console;
  Track a("b0", Transform(kQuarterZ, Vector3(1, 0, 0)));
  Track b("b1", Transform(kQuarterX, Vector3(0, 1, 0)));
  Track c("b2", Transform());
  Track again("b0", Transform());
  Track stranger("nobody", Transform());
  Track b1("b1", Transform());
  SkeletonPoseCompoundValue compound;

  SkeletonPose& out = Prepare();
  compound.ComputeValue(&out, 0.0f, SkeletonPoseUnitWeights());
  EXPECT_EQ(out.mContributionState, SkeletonPose::eState_None); // empty: nothing

  EXPECT_TRUE(compound.AddValue(&a, 1.0f));
  EXPECT_TRUE(compound.AddValue(&again, 1.0f)); // the first of a name stays
  EXPECT_TRUE(compound.AddValue(&b, 0.0f));     // weight 0: ignored
  EXPECT_TRUE(compound.AddValue(&stranger, 1.0f));
  EXPECT_EQ(compound.mPoseEntries.size(), 2);
  compound.ComputeValue(&out, 0.0f, SkeletonPoseUnitWeights());
  EXPECT_EQ(compound.mPoseEntries[1].mBoneIndex, -1);
  EXPECT_EQ(a.mCalls, 1);
  EXPECT_EQ(again.mCalls, 0);
  ExpectNear(out.mBoneValues[0].mRot, kQuarterZ, 1e-5f);
  EXPECT_EQ(out.mBoneContributions[0], 1.0f);
  EXPECT_EQ(out.mContributionState, SkeletonPose::eState_Partial);

  // Added after an evaluation: bound again.
  EXPECT_TRUE(compound.AddValue(&b, 0.5f));
  EXPECT_TRUE(compound.AddValue(&c, 1.0f));
  EXPECT_EQ(compound.mpBoundSkeleton, nullptr);
  const float weights[3] = {1.0f, 1.0f, 0.0f}; // b2 masked: not evaluated, its slot kept
  out.mBoneContributions[2] = 0.25f;
  compound.ComputeValue(&out, 0.0f, weights);
  EXPECT_EQ(compound.mPoseEntries[2].mBoneIndex, 1);
  EXPECT_EQ(out.mBoneContributions[1], 0.5f);
  EXPECT_EQ(c.mCalls, 0);
  EXPECT_EQ(out.mBoneContributions[2], 0.25f);

  // Every joint at 1: full.
  SkeletonPoseCompoundValue full;
  for (Track* t : {&a, &b1, &c}) full.AddValue(t, 1.0f);
  full.ComputeValue(&out, 0.0f, SkeletonPoseUnitWeights());
  EXPECT_EQ(out.mContributionState, SkeletonPose::eState_Full);

  // Homogeneous and plain members do not mix.
  Track plain("b1", Transform());
  plain.mFlags |= AnimationValueInterfaceBase::kFlagNoCollectNames;
  console.Clear();
  EXPECT_FALSE(full.AddValue(&plain, 1.0f));
  ASSERT_EQ(console.Lines().size(), 1u);
  EXPECT_EQ(console.Lines()[0].text,
            "Animation : Attempt to mix homogenous and non homogenous data in skeleton for bone \n");
  Set<Symbol> names;
  full.CollectNames(names);
  EXPECT_EQ(names.size(), 3u);
}

// ---------------------------------------------------------------- keyed pose values

TEST_F(SkeletonPoses, PoseValuesWriteTheirBonesByName) {
  MakeSkeleton(5);
  auto bone = [](const char* name) {
    SkeletonPoseValue::BoneEntry e;
    e.mName = Symbol(name);
    return e;
  };
  auto key = [](float time, float recip, std::vector<Transform> fast, std::vector<Transform> other, int mode) {
    SkeletonPoseValue::Sample s;
    s.mTime = time;
    s.mRecipTimeToNextSample = recip;
    for (const Transform& t : fast) s.mFastValues.Append(t);
    for (const Transform& t : other) s.mValues.Append(SkeletonPoseValue::ValueEntry{t, mode});
    return s;
  };
  const Quaternion q(0, 0, 1, 0);
  const Quaternion perpendicular(1, 0, 0, 0);
  const Quaternion negated(0, 0, -1, 0);
  SkeletonPoseValue value;
  value.mFastBoneCount = 1;
  for (const char* n : {"b3", "b1", "elsewhere"}) value.mBones.Append(bone(n));
  value.mSamples.Append(key(0, 0.5f, {Transform(q, Vector3())}, {Transform(q, Vector3(2, 0, 0)), Transform()}, 2));
  value.mSamples.Append(key(2, 1, {Transform(perpendicular, Vector3(4, 0, 0))},
                            {Transform(perpendicular, Vector3(4, 0, 0)), Transform()}, 2));

  // Dot 0: the second fast rotation adds nothing.
  SkeletonPose& out = Prepare();
  value.ComputeValue(&out, 0.5f, SkeletonPoseUnitWeights());
  ExpectNear(out.mBoneValues[3].mRot, Quaternion(0, 0, 0.75f, 0), 1e-5f);
  ExpectNear(out.mBoneValues[3].mTrans, Vector3(1, 0, 0), 1e-5f);
  Quaternion slerped;
  Quaternion::Slerp(slerped, q, perpendicular, 0.25f);
  ExpectNear(out.mBoneValues[1].mRot, slerped, 1e-5f);
  ExpectNear(out.mBoneValues[1].mTrans, Vector3(2.5f, 0, 0), 1e-5f);
  EXPECT_EQ(out.mContributionState, SkeletonPose::eState_Partial); // two of five bones
  EXPECT_EQ(value.mBones[2].mSkeletonIndex, -1);

  // The negation of the first: the blend stays at the first.
  value.mSamples[1].mFastValues[0].mRot = negated;
  value.ComputeValue(&out, 1.5f, SkeletonPoseUnitWeights());
  ExpectNear(out.mBoneValues[3].mRot, Quaternion(0, 0, 1, 0), 1e-5f);
  // Before the first key and after the last: those keys' transforms.
  value.ComputeValue(&out, -1.0f, SkeletonPoseUnitWeights());
  ExpectNear(out.mBoneValues[1].mTrans, Vector3(2, 0, 0), 1e-5f);
  value.ComputeValue(&out, 9.0f, SkeletonPoseUnitWeights());
  ExpectNear(out.mBoneValues[1].mTrans, Vector3(4, 0, 0), 1e-5f);

  // The index cache follows the skeleton: the same one matches once.
  value.mBones[0].mSkeletonIndex = 99; // past the pose: never written
  out.mBoneContributions[3] = 0.0f;
  value.ComputeValue(&out, 9.0f, SkeletonPoseUnitWeights());
  EXPECT_EQ(value.mBones[0].mSkeletonIndex, 99);
  EXPECT_EQ(out.mBoneContributions[3], 0.0f);
  Skeleton other;
  for (const char* n : {"b1", "b3"}) {
    Skeleton::Entry e;
    e.mJointName = Symbol(n);
    other.mEntries.Append(e);
  }
  SkeletonPose small;
  small.Init(&other);
  ASSERT_TRUE(small.AllocateAll());
  value.ComputeValue(&small, 9.0f, SkeletonPoseUnitWeights());
  EXPECT_EQ(value.mBones[0].mSkeletonIndex, 1);
  EXPECT_EQ(small.mContributionState, SkeletonPose::eState_Full);

  // Additive: only the additive transforms.
  value.mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
  SkeletonPose additive;
  additive.Init(&other);
  ASSERT_TRUE(additive.AllocateAll());
  value.ComputeValue(&additive, 9.0f, SkeletonPoseUnitWeights());
  ExpectNear(additive.mBoneAdditiveValues[0].mTrans, Vector3(4, 0, 0), 1e-5f);
  EXPECT_EQ(additive.mBoneContributions[0], 0.0f);
  EXPECT_EQ(additive.mContributionState, SkeletonPose::eState_None);

  // Names: every bone not flagged 0x200.
  value.mBones[2].mFlags = AnimationValueInterfaceBase::kFlagNoCollectNames;
  Set<Symbol> names;
  value.CollectNames(names);
  EXPECT_EQ(names.size(), 2u);
  // Keys shorter than the bones they must cover: what is missing is
  // identity, nothing is read past an array.
  SkeletonPoseValue shorter;
  shorter.mFastBoneCount = 2;
  for (const char* n : {"b0", "b1", "b2"}) shorter.mBones.Append(bone(n));
  shorter.mSamples.Append(
      key(0, 1, {Transform(q, Vector3(1, 0, 0)), Transform(q, Vector3(2, 0, 0))}, {Transform(q, Vector3(3, 0, 0))}, 1));
  shorter.mSamples.Append(key(1, 1, {Transform(q, Vector3(1, 0, 0))}, {}, 1));
  SkeletonPose& five = Prepare();
  shorter.ComputeValue(&five, 0.5f, SkeletonPoseUnitWeights());
  ExpectNear(five.mBoneValues[1].mTrans, Vector3(1, 0, 0), 1e-5f); // halfway to identity's zero
  shorter.ComputeValue(&five, 5.0f, SkeletonPoseUnitWeights());
  ExpectNear(five.mBoneValues[1].mRot, Quaternion::Identity, 1e-5f);
  ExpectNear(five.mBoneValues[2].mTrans, Vector3(), 1e-5f);
  ExpectNear(five.mBoneValues[2].mRot, Quaternion::Identity, 1e-5f);

  // Without keys nothing is written.
  SkeletonPoseValue empty;
  empty.mBones.Append(bone("b0"));
  empty.ComputeValue(&additive, 0.0f, SkeletonPoseUnitWeights());
  EXPECT_EQ(empty.mBones[0].mSkeletonIndex, -1);
}

// ---------------------------------------------------------------- the instance

// An agent with an instance of a 3-joint skeleton held through the cache.
class PosedAgent {
public:
  explicit PosedAgent(SkeletonPoses& test, ObjCacheMgr& cache) {
    auto* s = new Skeleton();
    for (int i = 0; i < 3; ++i) {
      Skeleton::Entry e;
      e.mJointName = Symbol(("b" + std::to_string(i)).c_str());
      e.mParentIndex = i - 1;
      e.mLocalPos = Vector3(0, 1, 0);
      e.mAnimTranslationScale = Vector3::One;
      s->mEntries.Append(e);
    }
    s->ComputeHomogenousInfo();
    mHandle = Handle<Skeleton>(cache.AddCachedObject(("posed" + std::to_string(sCount++) + ".skl").c_str(), s));
    mAgent = Agent::Create("posed", nullptr);
    mInstance = s->CreateInstance(mAgent, mAgent->GetNode(), mHandle);
    (void)test;
  }
  ~PosedAgent() {
    if (mAgent) Agent::Delete(mAgent);
  }
  SkeletonInstance* operator->() const { return mInstance; }
  Node* Joint(int i) const { return mInstance->mNodes[i].mNode.Get(); }
  // Gives the agent a property set holding the IK objects' "Target Node"
  // and "Chain Length" keys; answers the set.
  PropertySet* SetIKKeys(const char* targetNode, int chainLength) {
    Handle<PropertySet> props = Agent::SetupAgent("posed");
    mAgent->SetPropertySets(props, props);
    PropertySet* set = mAgent->GetAgentProps().GetObject();
    if (!set) return nullptr;
    const Symbol target(targetNode);
    set->SetKeyValue(Symbol("Target Node"), &target, true);
    set->SetKeyValue(Symbol("Chain Length"), &chainLength, true);
    return set;
  }

  Handle<Skeleton> mHandle;
  Ptr<Agent> mAgent;
  SkeletonInstance* mInstance = nullptr;
  static inline int sCount = 0;
};

TEST_F(SkeletonPoses, InstancesFileValuesIntoTheirMixers) {
  ObjCacheMgr cache;
  filetest::ConsoleCapture console;
  PosedAgent posed(*this, cache);
  PlaybackController* c = Controller(5, 1.0f);
  // A pose naming no plain joint makes every joint homogenized.
  auto* pose = new FakePose(Transform(kQuarterZ, Vector3(0, 2, 0)), 1.0f, 3);
  pose->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  EXPECT_TRUE(posed->AddAnimatedValue(c, pose));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(posed->mNodes[i].mNodeFlags & SklNodeData::kSklNodeHomogenized);
  ASSERT_NE(posed->mpPoseMixer, nullptr);
  EXPECT_EQ(posed->mpPoseMixer->mName, Symbol("SkeletonPose"));

  Track plain("b1", Transform());
  Track homogeneous("b1", Transform());
  homogeneous.mFlags |= AnimationValueInterfaceBase::kFlagNoCollectNames;
  Track nobody("nobody", Transform());
  Track look("look", Transform(kQuarterX, Vector3(1, 0, 0)));
  console.Clear();
  EXPECT_FALSE(posed->AddAnimatedValue(c, &plain)); // the joint took homogenized data
  ASSERT_EQ(console.Lines().size(), 1u);
  EXPECT_EQ(console.Lines()[0].text, "Can't mix homogenized and non-homogonized animation data!\n");
  EXPECT_TRUE(posed->AddAnimatedValue(c, &homogeneous));
  EXPECT_FALSE(posed->AddAnimatedValue(c, &nobody)); // no joint, no extra node
  SkeletonInstance::ExtraNode* extra = posed->FindOrAddExtraNode(Symbol("look"), true);
  EXPECT_TRUE(posed->AddAnimatedValue(c, &look));
  ASSERT_NE(extra->mpMixer, nullptr);
  EXPECT_EQ(extra->mpMixer->mName, Symbol("look"));
  auto* other = new FakePose(Transform(), 1.0f, 3);
  other->SetValueKind(2);
  EXPECT_FALSE(posed->AddAnimatedValue(c, other));
  delete other;

  // One record for the pose and one compound for the bone track.
  auto* mixer = static_cast<AnimationMixerBase*>(posed->mpPoseMixer);
  mixer->SortValues();
  EXPECT_EQ(mixer->mActiveValues.GetCount(), 2);
  posed->UpdatePose();
  EXPECT_EQ(pose->mCalls, 1);
  EXPECT_EQ(look.mCalls, 1);
  ExpectNear(posed.Joint(0)->mLocalQuat, kQuarterZ, 1e-5f);
  ExpectNear(extra->mNode->mLocalPos, Vector3(1, 0, 0), 1e-5f);

  posed->RemoveController(c);
  EXPECT_EQ(mixer->mActiveValues.GetCount() + mixer->mInactiveValues.GetCount(), 0);
  auto* extraMixer = static_cast<AnimationMixerBase*>(extra->mpMixer);
  EXPECT_EQ(extraMixer->mActiveValues.GetCount() + extraMixer->mInactiveValues.GetCount(), 0);
}

// Test doubles of the IK classes: each step appends to one log.
std::vector<std::string>* gLog = nullptr;

struct FakeIKSkeleton : IKSkeleton {
  ~FakeIKSkeleton() override { gLog->push_back("deleted"); }
  void SetSkeletonInstance(SkeletonInstance*) override { gLog->push_back("init"); }
  IKChain* CreateChain(const Symbol&, int, bool) override { return nullptr; }
  void Solve(SkeletonInstance*) override { gLog->push_back("solve"); }
  bool GetJointTransform(const Symbol&, Transform&) override { return false; }
};

struct FakePostProcessor : InverseKinematicsBase {
  explicit FakePostProcessor(const char* name) : mLabel(name) {}
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return nullptr; }
  void UpdateTarget() override {}
  void Bind() override {}
  // A value for the joint, which marks it.
  void Drive(const char* joint) {
    auto* value = new IKAnimatedValue(this);
    value->mName = Symbol(joint);
    mAnimation.mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  }
  void BeginIKPass() override { gLog->push_back("begin " + mLabel); }
  void ReadSolvedJoints() override { gLog->push_back("read " + mLabel); }
  void ClearWeights() override { gLog->push_back("clear " + mLabel); }
  std::string mLabel;
};

// The first evaluation writes one transform, the later ones another.
struct TwoPassPose : FakePose {
  TwoPassPose() : FakePose(Transform(), 1.0f, 3) {}
  void ComputeValue(void* out, float time, const float* w) override {
    mValue = mCalls == 0 ? Transform(Quaternion(), Vector3(1, 0, 0)) : Transform(Quaternion(), Vector3(0, 0, 1));
    FakePose::ComputeValue(out, time, w);
  }
};

TEST_F(SkeletonPoses, PostProcessorsDriveTheirJointsInASecondPass) {
  ObjCacheMgr cache;
  std::vector<std::string> log;
  gLog = &log;
  SkeletonInstance::sCreateIKSkeleton = []() -> IKSkeleton* { return new FakeIKSkeleton(); };
  PosedAgent posed(*this, cache);
  PlaybackController* c1 = Controller(5, 1.0f);
  PlaybackController* c2 = Controller(5, 1.0f);
  FakePostProcessor first("1");
  FakePostProcessor second("2");
  first.Drive("b1");
  second.Drive("b2");
  for (auto [p, c] : {std::pair{&first, c1}, std::pair{&second, c2}}) {
    p->mpSkeletonInstance = posed.mInstance;
    p->mpController = c;
    posed->AddPostProcessor(p);
  }
  // The one added last is at the front, and the IK steps run in list order.
  EXPECT_EQ(posed->GetFirstPostProcessor(), &second);
  EXPECT_EQ(second.mpNextPostProcessor, &first);
  EXPECT_EQ(first.mpPrevPostProcessor, &second);
  EXPECT_EQ(c1->mCompletionCallbacks.GetCount(), 1);
  EXPECT_FALSE(posed->mNodes[0].mNodeFlags & SklNodeData::kSklNodeProcedural);
  EXPECT_TRUE(posed->mNodes[1].mNodeFlags & SklNodeData::kSklNodeProcedural);
  EXPECT_TRUE(posed->mNodes[2].mNodeFlags & SklNodeData::kSklNodeProcedural);
  ASSERT_NE(posed->GetIKSkeleton(), nullptr);

  auto* pose = new TwoPassPose();
  pose->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  ASSERT_TRUE(posed->AddAnimatedValue(c1, pose));
  posed->mbIKSolveRequested = true;
  posed->UpdatePose();
  EXPECT_EQ(
      log, (std::vector<std::string>{"init", "begin 2", "begin 1", "solve", "read 2", "read 1", "clear 2", "clear 1"}));
  EXPECT_FALSE(posed->mbIKSolveRequested);
  EXPECT_EQ(pose->mCalls, 2);
  // The normal pass moved every joint; the post-processor pass only the
  // procedural ones, which keep that pass's transform as current.
  const SklNodeData& plainJoint = posed->mNodes[0];
  const SklNodeData& driven = posed->mNodes[1];
  EXPECT_NEAR(plainJoint.mCurrentXform.mTrans.x, 1.0f, 1e-6);
  EXPECT_NEAR(driven.mCurrentXform.mTrans.z, 1.0f, 1e-6);
  EXPECT_NEAR(driven.mCurrentXform.mTrans.x, 0.0f, 1e-6);

  // Without a requested solve the second pass still runs, without steps.
  log.clear();
  posed->mLastUpdateFrame = -1;
  posed->UpdatePose();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(pose->mCalls, 4);

  // A completed controller takes its post-processor away; the other's
  // joints are marked again and the IK skeleton stays until the last goes.
  c1->Complete();
  EXPECT_EQ(c1->mCompletionCallbacks.GetCount(), 0);
  EXPECT_EQ(posed->GetPostProcessorCount(), 1);
  EXPECT_EQ(first.mpSkeletonInstance, nullptr);
  EXPECT_EQ(first.mpController.Get(), nullptr);
  EXPECT_FALSE(posed->mNodes[1].mNodeFlags & SklNodeData::kSklNodeProcedural);
  EXPECT_TRUE(posed->mNodes[2].mNodeFlags & SklNodeData::kSklNodeProcedural);
  EXPECT_NE(posed->mpIKSkeleton, nullptr);
  EXPECT_TRUE(log.empty());
  c2->Complete();
  EXPECT_EQ(posed->GetPostProcessorCount(), 0);
  EXPECT_EQ(posed->mpIKSkeleton, nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"deleted"});
  EXPECT_FALSE(posed->mNodes[2].mNodeFlags & SklNodeData::kSklNodeProcedural);

  // The instance's teardown detaches what is left and takes its callbacks
  // off the controllers.
  PlaybackController* c3 = Controller(5, 1.0f);
  FakePostProcessor third("3");
  third.mpSkeletonInstance = posed.mInstance;
  third.mpController = c3;
  posed->AddPostProcessor(&third);
  posed->GetIKSkeleton();
  log.clear();
  Agent::Delete(posed.mAgent);
  posed.mAgent = nullptr;
  EXPECT_EQ(c3->mCompletionCallbacks.GetCount(), 0);
  EXPECT_EQ(third.mpSkeletonInstance, nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"deleted"});
  SkeletonInstance::sCreateIKSkeleton = &CreateInverseKinematicsSkeleton;
  gLog = nullptr;
}

// ---------------------------------------------------------------- inverse kinematics

// The joint's solved local transform as the IK skeleton holds it.
Transform Solved(IKSkeleton& ik, const char* joint) {
  Transform t;
  EXPECT_TRUE(ik.GetJointTransform(Symbol(joint), t)) << joint;
  return t;
}

// The world position of a bone of the solver's set.
Vector3 BoneWorld(IKSkeleton_OpenTissue& ik, const char* key) {
  IKBone* bone = ik.mBoneSet.FindBone(Symbol(key));
  EXPECT_NE(bone, nullptr) << key;
  return bone ? bone->mWorld.t : Vector3();
}

TEST_F(SkeletonPoses, IKSkeletonMirrorsTheChainsJointsAndSolves) {
  ObjCacheMgr cache;
  PosedAgent posed(*this, cache);
  Skeleton* skeleton = posed->GetSkeleton();
  BoneContraints& hinge = skeleton->mEntries[1].mConstraints;
  hinge.mBoneType = BoneContraints::eBoneType_Hinge;
  hinge.mAxisRange[0] = TRange<float>(-0.5f, 0.75f);
  skeleton->mEntries[2].mConstraints.mAxisRange[2] = TRange<float>(-0.25f, 0.25f);

  IKSkeleton_OpenTissue ik;
  ik.SetSkeletonInstance(posed.mInstance);
  std::unique_ptr<IKChain> two(ik.CreateChain(Symbol("b2"), 2, false));
  std::unique_ptr<IKChain> three(ik.CreateChain(Symbol("b2"), 3, false));
  std::unique_ptr<IKChain> one(ik.CreateChain(Symbol("b1"), 1, false));
  std::unique_ptr<IKChain> past(ik.CreateChain(Symbol("b2"), 10, true));
  std::unique_ptr<IKChain> missing(ik.CreateChain(Symbol("nope"), 2, false));
  EXPECT_TRUE(ik.mbRebuildPending);
  auto* twoChain = static_cast<IKChain_OpenTissue*>(two.get());
  auto* threeChain = static_cast<IKChain_OpenTissue*>(three.get());
  for (IKChain* c : {two.get(), three.get(), one.get(), past.get()})
    c->SetTarget(Transform(Quaternion(), Vector3(0, 3, 0)));
  ik.Solve(posed.mInstance);
  EXPECT_FALSE(ik.mbRebuildPending);

  // The agent's node, the instance's root node and the three joints, each
  // once; the joint entries' constraints give type and limits.
  EXPECT_EQ(ik.mBoneSet.mBones.size(), 5u);
  EXPECT_EQ(ik.mBoneSet.mpRoot->mKey, posed.mAgent->GetNode()->mName);
  IKBone* b1 = ik.mBoneSet.FindBone(Symbol("b1"));
  IKBone* b2 = ik.mBoneSet.FindBone(Symbol("b2"));
  ASSERT_TRUE(b1 && b2);
  EXPECT_EQ(b1->mType, IKBone::kHinge);
  EXPECT_EQ(b1->mMinLimit[0], -0.5f);
  EXPECT_EQ(b1->mMaxLimit[0], 0.75f);
  EXPECT_EQ(b2->mType, IKBone::kBall);
  EXPECT_EQ(b2->mMaxLimit[2], 0.25f);
  EXPECT_EQ(b1->mpParent, ik.mBoneSet.FindBone(Symbol("b0")));
  // Lengths: 2 starts one joint up, 1 at the end joint itself, past the
  // top at the agent's node; the chain without a joint has no goal.
  ASSERT_TRUE(twoChain->mpGoal && static_cast<IKChain_OpenTissue*>(one.get())->mpGoal);
  EXPECT_EQ(twoChain->mpGoal->mBones.front(), b1);
  EXPECT_EQ(twoChain->mpGoal->mBones.size(), 2u);
  EXPECT_EQ(static_cast<IKChain_OpenTissue*>(one.get())->mpGoal->mBones.size(), 1u);
  EXPECT_EQ(static_cast<IKChain_OpenTissue*>(past.get())->mpGoal->mBones.front(), ik.mBoneSet.mpRoot);
  EXPECT_EQ(static_cast<IKChain_OpenTissue*>(missing.get())->mpGoal, nullptr);
  EXPECT_EQ(ik.mSolver.mChains.size(), 4u);
  // At the goal already: the joints stay where the pose has them.
  ExpectNear(BoneWorld(ik, "b2"), Vector3(0, 3, 0), 1e-5f);
  EXPECT_FALSE(ik.GetJointTransform(Symbol("nope"), *std::make_unique<Transform>()));

  // Only creating or destroying chains rebuilds.
  missing.reset();
  one.reset();
  past.reset();
  two.reset();
  EXPECT_TRUE(ik.mbRebuildPending);
  ik.Solve(posed.mInstance);
  EXPECT_EQ(ik.mSolver.mChains.size(), 1u);
  EXPECT_EQ(ik.mBoneSet.mBones.size(), 5u);

  // A reachable target: the chain bends toward it (b0's ball; the hinge at
  // rest has no axis, so it cannot turn).
  for (int i = 0; i < 3; ++i) posed->mNodes[i].mNodeFlags |= SklNodeData::kSklNodeProcedural;
  const Vector3 target(0.8f, 2.5f, 0.0f);
  threeChain->SetTarget(Transform(Quaternion(), target));
  const float before = Distance(BoneWorld(ik, "b2"), target);
  ik.Solve(posed.mInstance);
  const float after = Distance(BoneWorld(ik, "b2"), target);
  EXPECT_LT(after, before);
  // IK-driven joints go on from the solved rotation, so more passes come
  // closer still.
  for (int i = 0; i < 20; ++i) ik.Solve(posed.mInstance);
  EXPECT_LT(Distance(BoneWorld(ik, "b2"), target), after);
  EXPECT_EQ(Solved(ik, "b1").mRot.x, 0.0f);
  const Transform bent = Solved(ik, "b0");
  EXPECT_GT(std::fabs(bent.mRot.x) + std::fabs(bent.mRot.y) + std::fabs(bent.mRot.z), 0.01f);

  // A reset starts again from the animated pose: with the target back at
  // the pose's end, the joints come out as the pose has them.
  threeChain->SetTarget(Transform(Quaternion(), Vector3(0, 3, 0)));
  threeChain->Reset();
  ik.Solve(posed.mInstance);
  EXPECT_FALSE(threeChain->mbResetPending);
  ExpectNear(Solved(ik, "b0").mRot, posed.Joint(0)->mLocalQuat, 1e-5f);
  ExpectNear(Solved(ik, "b2").mTrans, posed.Joint(2)->mLocalPos, 1e-5f);

  // Match rotation: the end joint's world rotation becomes the target's.
  std::unique_ptr<IKChain> matching(ik.CreateChain(Symbol("b2"), 1, true));
  Quaternion turn;
  turn.SetFromRotationVector(Vector3(0.0f, 0.0f, 0.4f));
  matching->SetTarget(Transform(turn, Vector3(0, 3, 0)));
  ik.Solve(posed.mInstance);
  IKBone* end = ik.mBoneSet.FindBone(Symbol("b2"));
  const Quaternion parent = FromIKTransform(end->mpParent->mWorld).mRot;
  ExpectNear(parent * Solved(ik, "b2").mRot, turn, 1e-5f);

  // Chains outlive their skeleton, cut loose.
  auto* lone = new IKSkeleton_OpenTissue();
  std::unique_ptr<IKChain> orphan(lone->CreateChain(Symbol("b2"), 1, false));
  delete lone;
  EXPECT_EQ(static_cast<IKChain_OpenTissue*>(orphan.get())->mpSkeleton, nullptr);
}

// A Transform value that always answers one placement.
struct FixedTransformValue : AnimatedValueInterface<Transform> {
  FixedTransformValue(const char* name, const Transform& t) : mValue(t) {
    mName = Symbol(name);
    SetValueKind(3);
  }
  void ComputeValue(void* out, float, const float* w) override {
    auto* r = static_cast<ComputedValue<Transform>*>(out);
    r->mValue = mValue;
    r->SetContribution(w ? w[0] : 1.0f);
  }
  Transform mValue;
};

int ValueCount(InverseKinematicsBase& ik) { return ik.mAnimation.mValues.GetSize(); }

TEST_F(SkeletonPoses, InverseKinematicsObjectsBindAndDriveThePose) {
  ObjCacheMgr cache;
  PosedAgent posed(*this, cache);
  PlaybackController* c = Controller(5, 1.0f);
  const int three = 3;
  PropertySet* props = posed.SetIKKeys("b2", three);
  ASSERT_NE(props, nullptr);

  // Attach to the agent's own node: the target is the identity; lengths
  // past the joints' top stop there.
  {
    InverseKinematicsAttach attach;
    const int ten = 10;
    props->SetKeyValue(Symbol("Chain Length"), &ten, true);
    ASSERT_TRUE(attach.BeginBind(posed.mAgent.Get(), c));
    EXPECT_EQ(ValueCount(attach), 3);
    ASSERT_NE(attach.mpChain, nullptr);
    attach.UpdateTarget();
    const Transform& target = static_cast<IKChain_OpenTissue*>(attach.mpChain)->mTarget;
    ExpectNear(target.mTrans, Vector3(), 1e-5f);
    ExpectNear(target.mRot, Quaternion::Identity, 1e-5f);
    props->SetKeyValue(Symbol("Chain Length"), &three, true);
  }
  EXPECT_EQ(posed->mpIKSkeleton != nullptr, true); // made at the bind, kept by the instance

  // Toward a target animation that has a value for b2 only: the other
  // joints take their rest transforms.
  auto* animation = new Animation();
  animation->mLength = 4.0f;
  animation->mValues.Append(Ptr<AnimationValueInterfaceBase>(
      new FixedTransformValue("b2", Transform(Quaternion(), Vector3(0.5f, 1.0f, 0.0f)))));
  InverseKinematics ik;
  ik.mhTargetAnimation = HandleLock<Animation>(cache.AddCachedObject("ik_target.anm", animation));
  float length = 0.0f;
  InverseKinematics::MetaOperation_GetLength(&ik, nullptr, nullptr, &length);
  EXPECT_EQ(length, 4.0f);
  ASSERT_TRUE(ik.BeginBind(posed.mAgent.Get(), c));
  EXPECT_EQ(ik.mChainLength, 3);
  EXPECT_EQ(ValueCount(ik), 3);
  ASSERT_EQ(ik.mChainEntries.size(), 3u);
  EXPECT_NE(ik.mChainEntries[0].mpValue, nullptr);
  EXPECT_EQ(ik.mChainEntries[1].mpValue, nullptr);
  ik.UpdateTarget();
  const SklNodeData& d2 = posed->mNodes[2];
  const Vector3 scaled(0.5f * d2.mHomogenousScale.x, 1.0f * d2.mHomogenousScale.y, 0.0f);
  const Vector3 expected = Vector3(0, 2, 0) + d2.mHomogenousRot.Rotate(scaled);
  ExpectNear(static_cast<IKChain_OpenTissue*>(ik.mpChain)->mTarget.mTrans, expected, 1e-5f);

  // A key change waits for the next bind.
  const int one = 1;
  props->SetKeyValue(Symbol("Chain Length"), &one, true);
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(ValueCount(ik), 3);
  props->SetKeyValue(Symbol("Chain Length"), &three, true);
  PropertySet::FlushPendingCallbacks();

  // Joined: its joints are IK-driven; its values go into the pose as the
  // chore agent instance would hand them over.
  ik.JoinSkeletonInstance();
  EXPECT_EQ(posed->GetPostProcessorCount(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(posed->mNodes[i].mNodeFlags & SklNodeData::kSklNodeProcedural) << i;
  for (Ptr<AnimationValueInterfaceBase>& v : ik.mAnimation.mValues) EXPECT_TRUE(posed->AddAnimatedValue(c, v.Get()));

  // One pose update: the first pass asks for IK, the solve runs once, the
  // solved joints reach the nodes in the second pass, weights and flag go
  // back to 0.
  const Vector3 endBefore = posed.Joint(2)->GetGlobalPosition();
  posed->mLastUpdateFrame = -1;
  posed->UpdatePose();
  EXPECT_FALSE(posed->mbIKSolveRequested);
  for (Ptr<AnimationValueInterfaceBase>& v : ik.mAnimation.mValues)
    EXPECT_EQ(static_cast<IKAnimatedValue*>(v.Get())->mWeight, 0.0f);
  const Vector3 goal = static_cast<IKChain_OpenTissue*>(ik.mpChain)->mTarget.mTrans;
  EXPECT_LT(Distance(posed.Joint(2)->GetGlobalPosition(), goal), Distance(endBefore, goal));

  // The value alone: contribution 0.5 at weight 1 gives rotation weight 0.5
  // and nothing of the pose below; a joint without a bone keeps weight 0.
  IKAnimatedValue probe(&ik);
  probe.mWeight = 1.0f;
  ComputedValue<Transform> r;
  const float half = 0.5f;
  probe.ComputeValue(&r, 0.0f, &half);
  EXPECT_EQ(r.mRotationContribution, 0.5f);
  EXPECT_EQ(r.mTranslationContribution, 0.5f);
  EXPECT_EQ(r.mAdditivePassThrough, 0.0f);
  posed->mbIKSolveRequested = false;
  probe.mWeight = 0.0f;
  probe.ComputeValue(&r, 0.0f, &half);
  EXPECT_TRUE(posed->mbIKSolveRequested);
  posed->mbIKSolveRequested = false;
  ik.mAnimation.mValues.Append(Ptr<AnimationValueInterfaceBase>(new IKAnimatedValue(&ik)));
  ik.mAnimation.mValues[3]->mName = Symbol("no such joint");
  ik.ReadSolvedJoints();
  EXPECT_EQ(static_cast<IKAnimatedValue*>(ik.mAnimation.mValues[3].Get())->mWeight, 0.0f);
  EXPECT_EQ(static_cast<IKAnimatedValue*>(ik.mAnimation.mValues[0].Get())->mWeight, 1.0f);
  ik.ClearWeights();

  // The controller going back (a loop) resets the chain.
  ik.mLastTime = 3.0f;
  c->SetLength(10.0f);
  c->SetTime(1.0f);
  ik.BeginIKPass();
  EXPECT_TRUE(static_cast<IKChain_OpenTissue*>(ik.mpChain)->mbResetPending);
  EXPECT_EQ(ik.mLastTime, 1.0f);

  // Completion takes it out; the joints are no longer IK-driven and the IK
  // skeleton goes with the last object.
  posed->RemoveController(c);
  c->Complete();
  EXPECT_EQ(posed->GetPostProcessorCount(), 0);
  EXPECT_EQ(ik.mpSkeletonInstance, nullptr);
  EXPECT_EQ(posed->mpIKSkeleton, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(posed->mNodes[i].mNodeFlags & SklNodeData::kSklNodeProcedural) << i;

  // Without a target animation: values but no chain entries and no chain;
  // the pass leaves such an object out.
  InverseKinematics bare;
  ASSERT_TRUE(bare.BeginBind(posed.mAgent.Get(), c));
  EXPECT_EQ(bare.mpChain, nullptr);
  bare.BeginIKPass();
  bare.ReadSolvedJoints();
  // No skeleton instance: nothing is bound.
  Ptr<Agent> plain = Agent::Create("plain", nullptr);
  InverseKinematicsAttach unbound;
  EXPECT_FALSE(unbound.BeginBind(plain.Get(), c));
  EXPECT_EQ(unbound.mpSkeletonInstance, nullptr);
  Agent::Delete(plain);
}

template <class IK>
int CreateChoreValues(IK& ik, ChoreAgentInst& instance) {
  return PerformMetaOperation(&ik, GetMetaClassDescription<IK>(), nullptr, eMetaOperation_CreateValue, &instance);
}

TEST_F(SkeletonPoses, TheChoreOperationBindsBothKindsAndHandsTheirValuesToTheInstance) {
  ObjCacheMgr cache;
  PosedAgent posed(*this, cache);
  PlaybackController* c = Controller(5, 1.0f);
  ASSERT_NE(posed.SetIKKeys("b2", 2), nullptr);

  // Made before the instance: its mixers let go of the values first.
  InverseKinematicsAttach attach;
  InverseKinematics ik;
  ik.mhTargetAnimation = HandleLock<Animation>(cache.AddCachedObject("reach.anm", new Animation()));
  {
    ChoreAgentInst instance;
    instance.mpCurrentResourceController = c;
    // Without an agent nothing is bound.
    EXPECT_EQ(CreateChoreValues(attach, instance), eMetaOpDone);
    EXPECT_EQ(attach.mpSkeletonInstance, nullptr);
    EXPECT_EQ(ValueCount(attach), 0);
    EXPECT_EQ(instance.mValues.size(), 0);

    instance.mpAgent = posed.mAgent.Get();
    EXPECT_EQ(CreateChoreValues(attach, instance), eMetaOpDone);
    EXPECT_EQ(attach.mpSkeletonInstance, posed.mInstance);
    EXPECT_EQ(attach.mpController.Get(), c);
    ASSERT_EQ(ValueCount(attach), 2);
    ASSERT_NE(attach.mpChain, nullptr);
    // Joined: the chain's joints are IK-driven, the root joint is not.
    EXPECT_EQ(posed->GetPostProcessorCount(), 1);
    EXPECT_TRUE(posed->mNodes[2].mNodeFlags & SklNodeData::kSklNodeProcedural);
    EXPECT_TRUE(posed->mNodes[1].mNodeFlags & SklNodeData::kSklNodeProcedural);
    EXPECT_FALSE(posed->mNodes[0].mNodeFlags & SklNodeData::kSklNodeProcedural);
    // Handed over as Animation's operation 3 hands joint values: one pose
    // under the track controller, the values in the object's order.
    ASSERT_EQ(instance.mValues.size(), 1);
    AnimationValueInterfaceBase* mixer = instance.mValues[0].Get();
    EXPECT_EQ(mixer->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(mixer->GetValueKind(), 8);
    auto poses = MixerValues(mixer);
    ASSERT_EQ(poses.size(), 1u);
    auto* compound = dynamic_cast<SkeletonPoseCompoundValue*>(poses[0]);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->mPoseEntries.size(), 2);
    EXPECT_EQ(compound->mPoseEntries[0].mpValue, attach.mAnimation.mValues[0].Get());
    EXPECT_EQ(compound->mPoseEntries[1].mpValue, attach.mAnimation.mValues[1].Get());

    // The other kind, through its own description, on the same instance.
    EXPECT_EQ(CreateChoreValues(ik, instance), eMetaOpDone);
    EXPECT_EQ(ik.mpSkeletonInstance, posed.mInstance);
    EXPECT_EQ(ValueCount(ik), 2);
    EXPECT_EQ(posed->GetPostProcessorCount(), 2);
    EXPECT_EQ(MixerValues(instance.mValues[0].Get()).size(), 2u);

    // The controller's completion takes both out of the skeleton instance
    // (one callback on it for both).
    EXPECT_EQ(c->mCompletionCallbacks.GetCount(), 1);
    c->Complete();
    EXPECT_EQ(c->mCompletionCallbacks.GetCount(), 0);
    EXPECT_EQ(posed->GetPostProcessorCount(), 0);
    EXPECT_EQ(attach.mpSkeletonInstance, nullptr);
    EXPECT_EQ(ik.mpSkeletonInstance, nullptr);
    EXPECT_FALSE(posed->mNodes[2].mNodeFlags & SklNodeData::kSklNodeProcedural);
    instance.mpCurrentResourceController = nullptr;
  }
}

// A copy through the description takes the source's animation (its values
// now answer to the copy), a reference on the controller, the instance and
// property-set pointers, the last time and the key settings; never the
// chain or a place in the instance's list. Going, it leaves the source
// bound, also after the instance is gone.
TEST_F(SkeletonPoses, ACopiedInverseKinematicsObjectTakesTheBindButNotTheChainOrTheList) {
  ObjCacheMgr cache;
  MetaClassDescription* type = GetMetaClassDescription<InverseKinematicsAttach>();
  InverseKinematicsAttach source;
  std::vector<AnimationValueInterfaceBase*> values;
  alignas(InverseKinematicsAttach) unsigned char late[sizeof(InverseKinematicsAttach)];
  auto* outliving = reinterpret_cast<InverseKinematicsAttach*>(late);
  PlaybackController* c = Controller(5, 1.0f);
  {
    PosedAgent posed(*this, cache);
    PropertySet* props = posed.SetIKKeys("b2", 2);
    ASSERT_NE(props, nullptr);
    ASSERT_TRUE(source.BeginBind(posed.mAgent.Get(), c));
    source.JoinSkeletonInstance();
    source.mLastTime = 2.5f;
    for (Ptr<AnimationValueInterfaceBase>& v : source.mAnimation.mValues) values.push_back(v.Get());
    ASSERT_EQ(values.size(), 2u);
    IKChain* chain = source.mpChain;
    ASSERT_NE(chain, nullptr);
    const int32_t references = c->GetRefCount();
    {
      alignas(InverseKinematicsAttach) unsigned char memory[sizeof(InverseKinematicsAttach)];
      type->CopyConstruct(memory, &source);
      auto* copy = reinterpret_cast<InverseKinematicsAttach*>(memory);
      EXPECT_EQ(copy->mpSkeletonInstance, posed.mInstance);
      EXPECT_EQ(copy->mpController.Get(), c);
      EXPECT_EQ(c->GetRefCount(), references + 1);
      EXPECT_EQ(copy->mpAgentProps.GetObject(), props);
      EXPECT_EQ(copy->mLastTime, 2.5f);
      EXPECT_EQ(copy->mChainLength, 2);
      EXPECT_EQ(copy->mIKTargetNode, Symbol("b2"));
      EXPECT_EQ(copy->mpChain, nullptr);
      EXPECT_EQ(copy->mpPrevPostProcessor, nullptr);
      EXPECT_EQ(copy->mpNextPostProcessor, nullptr);
      ASSERT_EQ(ValueCount(*copy), 2);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(copy->mAnimation.mValues[i].Get(), values[i]);
        EXPECT_EQ(static_cast<IKAnimatedValue*>(values[i])->mpOwner, copy);
      }
      EXPECT_EQ(ValueCount(source), 0);
      EXPECT_EQ(source.mpChain, chain);
      EXPECT_EQ(posed->GetPostProcessorCount(), 1);
      EXPECT_EQ(posed->GetFirstPostProcessor(), &source);
      // A second copy, which outlives the agent and its skeleton instance.
      type->CopyConstruct(late, &source);
      EXPECT_EQ(outliving->mpSkeletonInstance, posed.mInstance);
      copy->~InverseKinematicsAttach();
    }
    EXPECT_EQ(c->GetRefCount(), references + 1);
    EXPECT_EQ(posed->GetPostProcessorCount(), 1);
    EXPECT_EQ(source.mpSkeletonInstance, posed.mInstance);
    EXPECT_EQ(c->mCompletionCallbacks.GetCount(), 1);
  }
  EXPECT_EQ(source.mpSkeletonInstance, nullptr); // the instance let it go
  outliving->~InverseKinematicsAttach();
}

TEST_F(SkeletonPoses, InverseKinematicsModuleTemplatesCarryTheKeyDefaults) {
  animtest::ModuleTemplateFolder folder;
  InverseKinematics::WriteModuleTemplate();
  InverseKinematicsAttach::WriteModuleTemplate();
  auto ik = folder.Read("module_inversekinematics.prop");
  auto attach = folder.Read("module_inversekinematicsattach.prop");
  Symbol node, agent, attachNode;
  int length = 0;
  bool match = true;
  EXPECT_TRUE(ik->GetKeyValue(Symbol("Target Node"), node, 0));
  EXPECT_EQ(node, Symbol("root"));
  EXPECT_TRUE(ik->GetKeyValue(Symbol("Chain Length"), length, 0));
  EXPECT_EQ(length, 1);
  EXPECT_TRUE(ik->GetKeyValue(Symbol("Match Rotation"), match, 0));
  EXPECT_FALSE(match);
  EXPECT_EQ(ik->GetNumKeys(false), 3);
  EXPECT_TRUE(attach->GetKeyValue(Symbol("Attach Agent"), agent, 0));
  EXPECT_TRUE(attach->GetKeyValue(Symbol("Attach Node"), attachNode, 0));
  EXPECT_EQ(agent, Symbol("default"));
  EXPECT_EQ(attachNode, Symbol("default"));
  EXPECT_EQ(attach->GetNumKeys(false), 4);
  struct stat info {};
  ASSERT_EQ(stat(folder.PathOf("module_inversekinematics.prop").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
}
} // namespace
