// Blocking values: a chore's blocking track composed onto an agent's
// placement at the time of the bound controller's parent, undone when that
// controller completes, and safe to destroy before it does.
#include "animation/AnimationMixer.h"
#include "animation/BlockingValue.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/values/AnimatedValueClasses.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "support/MathExpect.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class BlockingValues : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    mParent = new PlaybackController;
    mParent->SetLength(10.0f);
    mParent->Play();
    mChild = new PlaybackController;
    mChild->SetLength(10.0f);
    mChild->SetParent(mParent);
    mChild->Play();
    mWrapped.mName = Symbol("absoluteNode");
    mWrapped.mFlags = 0x04000000u | AnimationValueInterfaceBase::kFlagOwnedByMixer | 0x20u;
    mWrapped.mValue = Transform(Quaternion(0, 0, 0.6f, 0.8f), Vector3(1, 0, 0));
  }
  void TearDown() override {
    // Parent and child hold each other; unlinked, both go with the purge
    // instead of staying in the controller list for the next tests.
    if (mChild) mChild->SetParent(nullptr);
    mChild = nullptr;
    mParent = nullptr;
    PlaybackController::PurgeUnreferenced();
  }

  // The wrapped value's result with the track composed onto it.
  Transform Compute(BlockingValue& value, const Transform& before = Transform()) {
    ComputedValue<Transform> out;
    out.mValue = before;
    value.ComputeValue(&out, 0.0f, kDefaultContributions.data());
    return out.mValue;
  }

  static SingleValue<Transform> AdditiveTrack(const Transform& t) {
    SingleValue<Transform> track;
    track.mValue = t;
    track.mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
    return track;
  }

  Ptr<PlaybackController> mParent;
  Ptr<PlaybackController> mChild;
  SingleValue<Transform> mWrapped;
};

using mathtest::ExpectNear;

TEST_F(BlockingValues, TheTrackComposesOntoTheWrappedPlacement) {
  const Quaternion quarterY(0, std::sin(3.14159265f / 4), 0, std::cos(3.14159265f / 4));
  struct Case {
    const char* what;
    bool additive;
    Transform track;
    Vector3 translation;
    Quaternion rotation; // the track's rotation times the wrapped one
  };
  const Quaternion wrapped = mWrapped.mValue.mRot;
  const Case cases[] = {
      {"a plain track changes nothing", false, Transform(quarterY, Vector3(5, 5, 5)), Vector3(1, 0, 0), wrapped},
      {"an additive move", true, Transform(Quaternion::Identity, Vector3(1, 0, 0)), Vector3(2, 0, 0), wrapped},
      {"an additive quarter turn about y also turns the wrapped move", true, Transform(quarterY, Vector3(1, 0, 0)),
       Vector3(1, 0, -1), quarterY * wrapped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SingleValue<Transform> track;
    track.mValue = c.track;
    if (c.additive) track.mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
    BlockingValue value;
    value.Init(&mWrapped, &track, mChild.Get());
    const Transform got = Compute(value);
    ExpectNear(got.mTrans, c.translation, 1e-6);
    EXPECT_NEAR(got.mRot.x, c.rotation.x, 1e-6);
    EXPECT_NEAR(got.mRot.y, c.rotation.y, 1e-6);
    EXPECT_NEAR(got.mRot.z, c.rotation.z, 1e-6);
    EXPECT_NEAR(got.mRot.w, c.rotation.w, 1e-6);
  }
}

TEST_F(BlockingValues, InitTakesTheNameFlagsAndTheParentsTime) {
  KeyframedValue<Transform> track;
  track.AddKey(0.0f, Transform(Quaternion::Identity, Vector3(0, 0, 0)), eTangentKnot);
  track.AddKey(10.0f, Transform(Quaternion::Identity, Vector3(0, 10, 0)), eTangentKnot);
  track.mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
  mParent->SetTime(4.0f);
  mChild->SetTime(1.0f);
  BlockingValue value;
  value.Init(&mWrapped, &track, mChild.Get());
  EXPECT_EQ(value.mName, Symbol("absoluteNode"));
  EXPECT_EQ(value.mFlags, 0x04000020u);
  EXPECT_EQ(value.GetValueKind(), 4);
  EXPECT_EQ(value.mpController.Get(), mParent.Get());
  EXPECT_EQ(value.GetValueDescription(), GetMetaClassDescription<Transform>());
  EXPECT_STREQ(value.GetConcreteMetaClassDescription()->mpMembers->mpName, "Baseclass_AnimationValueInterfaceBase");
  EXPECT_EQ(mChild->mCompletionCallbacks.GetCount(), 1);
  // The track runs on the parent's time (4 s), not the child's.
  ExpectNear(Compute(value).mTrans, Vector3(1, 4, 0), 1e-6);
  // An inactive or empty track does nothing.
  track.mFlags |= AnimationMixerBase::kFlagInactive;
  ExpectNear(Compute(value).mTrans, Vector3(1, 0, 0), 1e-6);
  track.mFlags &= ~AnimationMixerBase::kFlagInactive;
  track.mSamples.Clear();
  ExpectNear(Compute(value).mTrans, Vector3(1, 0, 0), 1e-6);
  // A copy shares the binding's parts but adds no callback.
  BlockingValue copy(value);
  EXPECT_EQ(copy.mpValue, &mWrapped);
  EXPECT_EQ(copy.mpController.Get(), mParent.Get());
  EXPECT_EQ(mChild->mCompletionCallbacks.GetCount(), 1);
}

TEST_F(BlockingValues, CompletionUndoesTheBinding) {
  SingleValue<Transform> track = AdditiveTrack(Transform(Quaternion::Identity, Vector3(1, 0, 0)));
  BlockingValue value;
  value.Init(&mWrapped, &track, mChild.Get());
  {
    // A copy made while bound lives on after the completion and unbinds
    // nothing when it goes.
    BlockingValue copy(value);
  }
  ExpectNear(Compute(value).mTrans, Vector3(2, 0, 0), 1e-6);
  mChild->Complete();
  EXPECT_EQ(value.mpValue, nullptr);
  EXPECT_EQ(value.mpBlocking, nullptr);
  EXPECT_EQ(value.mpController.Get(), nullptr);
  EXPECT_EQ(mChild->mCompletionCallbacks.GetCount(), 0);
  // Nothing is written any more: the caller's placement stands.
  const Transform before(Quaternion(0, 1, 0, 0), Vector3(7, 8, 9));
  const Transform after = Compute(value, before);
  ExpectNear(after.mTrans, before.mTrans, 1e-6);
  EXPECT_EQ(after.mRot, before.mRot);
}

TEST_F(BlockingValues, AValueDestroyedFirstLeavesNoCallbackBehind) {
  SingleValue<Transform> track = AdditiveTrack(Transform(Quaternion::Identity, Vector3(1, 0, 0)));
  // Held by a mixer as its owner would (0x4000), dropped with its record.
  auto* value = new BlockingValue;
  value->Init(&mWrapped, &track, mChild.Get());
  value->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  {
    AnimationMixer<Transform> mixer;
    mixer.AddValue(mChild.Get(), value, nullptr, 1);
    ComputedValue<Transform> out;
    mixer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
    ExpectNear(out.mValue.mTrans, Vector3(2, 0, 0), 1e-6);
  }
  EXPECT_EQ(mChild->mCompletionCallbacks.GetCount(), 0);
  // Completing now calls nothing on the freed value (ASan would report it).
  mChild->Complete();
}

TEST_F(BlockingValues, AControllerWithoutParentLeavesTheWrappedResult) {
  SingleValue<Transform> track = AdditiveTrack(Transform(Quaternion::Identity, Vector3(1, 0, 0)));
  Ptr<PlaybackController> alone(new PlaybackController);
  BlockingValue value;
  value.Init(&mWrapped, &track, alone.Get());
  EXPECT_EQ(value.mpController.Get(), nullptr);
  EXPECT_EQ(alone->mCompletionCallbacks.GetCount(), 1);
  const Transform got = Compute(value);
  ExpectNear(got.mTrans, Vector3(1, 0, 0), 1e-6);
  EXPECT_EQ(got.mRot, mWrapped.mValue.mRot);
  alone->Complete();
  EXPECT_EQ(alone->mCompletionCallbacks.GetCount(), 0);
}

} // namespace
