// An animation's chore operations: its values handed to a chore agent
// instance (operation 3) and the control values every chore resource gets
// (the default of operation 2).
#include "MixerTestKit.h"
#include "animation/AnimationTypes.h"
#include "animation/AnimationVariants.h"
#include "animation/SkeletonPoseCompoundValue.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreResource.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using animtest::MixerTest;
using animtest::MixerValues;

template <class V>
V* AddValue(Animation& animation, const char* name, int kind) {
  auto* value = new V();
  value->mName = Symbol(name);
  value->SetValueKind(kind);
  animation.mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  return value;
}

// A keyed float with two keys: not constant.
KeyframedValue<float>* AddMoving(Animation& animation, const char* name, int kind) {
  auto* value = AddValue<KeyframedValue<float>>(animation, name, kind);
  value->mSamples.Resize(2);
  value->mSamples[1].mTime = 1.0f;
  return value;
}

// Symbols keep no text: the names these tests use.
std::string NameOf(Symbol name) {
  for (const char* n : {"Light Intensity", "absoluteNode", "Shade", "SkeletonPose", "Extra", "time"})
    if (Symbol(n) == name) return n;
  return "?";
}

// Each mixer of the instance as "name/kind:count".
std::string Mixers(const ChoreAgentInst& instance) {
  std::string out;
  for (int32_t i = 0; i < instance.mValues.size(); ++i) {
    AnimationValueInterfaceBase* m = instance.mValues[i].Get();
    out += std::string(out.empty() ? "" : " ") + NameOf(m->mName) + "/" + std::to_string(m->GetValueKind()) + ":" +
           std::to_string(MixerValues(m).size());
  }
  return out;
}

int CreateValues(Animation& animation, ChoreAgentInst& instance) {
  return PerformMetaOperation(&animation, GetMetaClassDescription<Animation>(), nullptr, eMetaOperation_CreateValue,
                              &instance);
}

using AnimationChore = MixerTest;

TEST_F(AnimationChore, OperationThreeHandsValuesOnInListOrderWithTheBonesAsOnePoseLast) {
  ObjCacheMgr cache;
  auto* animation = new Animation();
  HandleObjectInfo* info = cache.AddCachedObject("wave.anm", animation);
  EXPECT_EQ(animation->mpOwningInfo, info); // operation 0 through the cache
  auto* boneA = AddValue<KeyframedValue<Transform>>(*animation, "arm", 3);
  AddMoving(*animation, "Light Intensity", 5);
  AddValue<KeyframedValue<Transform>>(*animation, "absoluteNode", 4);
  auto* boneB = AddValue<KeyframedValue<Transform>>(*animation, "body", 3);
  AddValue<KeyframedValue<float>>(*animation, "time", 1);
  AddValue<KeyframedValue<float>>(*animation, "Shade", 5);

  PlaybackController* controller = Controller(0, 1.0f);
  const int32_t locks = info->mLockCount;
  {
    ChoreResource track;
    ChoreAgentInst instance;
    instance.mpCurrentResource = &track;
    instance.mpCurrentResourceController = controller;
    EXPECT_EQ(CreateValues(*animation, instance), eMetaOpDone);
    EXPECT_EQ(info->mLockCount, locks + 1);
    // The agent-node value plays; the control value "time" never does.
    EXPECT_EQ(Mixers(instance), "Light Intensity/5:1 absoluteNode/4:1 Shade/5:1 SkeletonPose/8:1");
    auto pose = MixerValues(instance.mValues[3].Get());
    ASSERT_EQ(pose.size(), 1u);
    auto* compound = dynamic_cast<SkeletonPoseCompoundValue*>(pose[0]);
    ASSERT_NE(compound, nullptr);
    EXPECT_NE(compound->mFlags & AnimationValueInterfaceBase::kFlagOwnedByMixer, 0u);
    ASSERT_EQ(compound->mPoseEntries.size(), 2);
    EXPECT_EQ(compound->mPoseEntries[0].mpValue, boneA);
    EXPECT_EQ(compound->mPoseEntries[1].mpValue, boneB);
    EXPECT_EQ(compound->mPoseEntries[1].mWeight, 1.0f);
    // The values are shared, not copied.
    EXPECT_EQ(MixerValues(instance.mValues[0].Get())[0], animation->mValues[1].Get());

    // A second track of the same animation, without the agent's node and
    // with the no-pose flag: constant values (the keyless bones and "Shade")
    // and the kind-4 value are left out; the rest join the mixers made
    // before.
    ChoreResource noNode;
    noNode.mFlags.mFlags = ChoreResource::kNoAgentNodeValues;
    PlaybackController* still = Controller(0, 1.0f);
    still->SetFlag(0x1);
    instance.mpCurrentResource = &noNode;
    instance.mpCurrentResourceController = still;
    EXPECT_EQ(CreateValues(*animation, instance), eMetaOpDone);
    EXPECT_EQ(Mixers(instance), "Light Intensity/5:2 absoluteNode/4:1 Shade/5:1 SkeletonPose/8:1");
    still->UnlockResources();
  }
  controller->UnlockResources();
  EXPECT_EQ(info->mLockCount, locks);
}

TEST_F(AnimationChore, OperationThreeTakesTheVariantsOfTheAgentsManagerOnlyWithAnAgentAndNoVoiceFlag) {
  // A value the animation lists but does not own: the mixer made for it
  // still belongs to the instance.
  KeyframedValue<float> shared;
  shared.mName = Symbol("Shade");
  shared.SetValueKind(5);
  shared.mFlags |= AnimationValueInterfaceBase::kFlagNotOwnedByAnimation;
  Animation animation;
  AddMoving(animation, "Light Intensity", 5);
  animation.mValues.Append(Ptr<AnimationValueInterfaceBase>(&shared));
  Animation substitute;
  AddMoving(substitute, "Light Intensity", 5);
  AddMoving(substitute, "Extra", 5);
  int asked = 0;
  GetAnimationVariantHooks().mAddAnimationVariants = [&](Agent&, PlaybackController*, Animation* a,
                                                         Set<Ptr<Animation>>& set) {
    ++asked;
    set.insert(Ptr<Animation>(a));
    set.insert(Ptr<Animation>(&substitute));
  };
  Ptr<Agent> agent = Agent::Create("lamp", nullptr);
  PlaybackController* controller = Controller(0, 1.0f);
  {
    ChoreAgentInst instance;
    instance.mpCurrentResourceController = controller;
    CreateValues(animation, instance); // no agent: the animation alone
    EXPECT_EQ(asked, 0);
    instance.mpAgent = agent.Get();
    controller->SetFlag(PlaybackController::kSoundVoice);
    CreateValues(animation, instance); // the voice flag: the animation alone
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Mixers(instance), "Light Intensity/5:2 Shade/5:2");
    controller->ClearFlag(PlaybackController::kSoundVoice);
    CreateValues(animation, instance);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Mixers(instance), "Light Intensity/5:4 Shade/5:3 Extra/5:1");
    // Without the manager (its hook empty) the animation plays alone.
    GetAnimationVariantHooks().mAddAnimationVariants = nullptr;
    CreateValues(animation, instance);
    EXPECT_EQ(Mixers(instance), "Light Intensity/5:5 Shade/5:4 Extra/5:1");
    EXPECT_EQ(instance.mValues[1]->mFlags & AnimationValueInterfaceBase::kFlagNotOwnedByAnimation, 0u);
  }
  GetAnimationVariantHooks().mAddAnimationVariants = nullptr;
  Agent::Delete(agent);
}

TEST_F(AnimationChore, EveryChoreResourceGetsTimeAndContributionControlValuesOnce) {
  ChoreResource track;
  track.mResLength = 4.5f;
  // Any type without its own operation 2 answers with the default.
  EXPECT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription<Animation>(), nullptr,
                                 eMetaOperation_SetupChoreResource, &track),
            eMetaOpDone);
  Animation& control = track.GetControlAnimation();
  ASSERT_EQ(control.mValues.size(), 2);
  auto* time = dynamic_cast<KeyframedValue<float>*>(control.FindAnimatedValue(Symbol("time"), nullptr, 1));
  auto* contribution =
      dynamic_cast<KeyframedValue<float>*>(control.FindAnimatedValue(Symbol("contribution"), nullptr, 2));
  ASSERT_TRUE(time && contribution);
  EXPECT_EQ(time->mMinVal, 0.0f);
  EXPECT_EQ(time->mMaxVal, 4.5f);
  EXPECT_EQ(contribution->mMinVal, 0.0f);
  EXPECT_EQ(contribution->mMaxVal, 1.0f);
  EXPECT_EQ(time->mSamples.size() + contribution->mSamples.size(), 0);
  GetDefaultMetaOperation(eMetaOperation_SetupChoreResource)(nullptr, nullptr, nullptr, &track);
  EXPECT_EQ(control.mValues.size(), 2);

  // A "time" value of another type and kind counts: only "contribution" is
  // added.
  ChoreResource other;
  AddValue<SingleValue<Transform>>(other.GetControlAnimation(), "time", 4);
  GetDefaultMetaOperation(eMetaOperation_SetupChoreResource)(nullptr, nullptr, nullptr, &other);
  ASSERT_EQ(other.GetControlAnimation().mValues.size(), 2);
  EXPECT_EQ(other.GetControlAnimation().mValues[1]->mName, Symbol("contribution"));
}

} // namespace
