#include "chore/ChoreAgentInst.h"

#include "animation/AnimationMixer.h"
#include "animation/AnimationVariants.h"
#include "animation/SkeletonPoseCompoundValue.h"
#include "animation/SkeletonPoseMixer.h"
#include "chore/ChoreResource.h"
#include "meta/MetaOperation.h"
#include "resource/HandleObjectInfo.h"

namespace {

// Value kinds the chore operations give meaning to.
constexpr int kKindNodeTransform = 3;
constexpr int kKindAgentNode = 4;
constexpr int kKindBlockingOffset = 7;
constexpr int kKindSkeletonPose = 8;

// A track controller flagged so (the track's "no pose") plays no constant
// values.
constexpr int32_t kControllerNoPose = 0x1;

bool IsControlValueName(Symbol name) {
  static const Symbol kTime("time"), kContribution("contribution"), kAdditive("additive");
  return name == kTime || name == kContribution || name == kAdditive;
}

// Hands a value over; a gathered pose nobody took is deleted, as nothing
// else holds it.
void HandOver(ChoreAgentInst& instance, PlaybackController* controller, AnimationValueInterfaceBase* value,
              bool ownedByUs) {
  if (!instance.AddAnimatedValue(controller, value) && ownedByUs) delete value;
}

} // namespace

bool ChoreAgentInst::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
  if (!controller || !value) return false;
  const int8_t kind = value->GetValueKind();
  if (IsControlValueName(value->mName) || kind == kKindBlockingOffset) return false;
  MetaClassDescription* valueType = value->GetValueDescription();
  if (!valueType) return false;
  AnimationValueInterfaceBase* mixer = FindAnimatedValue(value->mName, valueType, kind);
  if (!mixer) {
    CreateAnimMixerInfo info;
    PerformMetaOperation(nullptr, valueType, nullptr, eMetaOperation_CreateAnimMixer, &info);
    if (!info.mpMixer) return false;
    // The mixer carries the value's kind and flags; the instance made it and
    // owns it, whoever owns the value.
    info.mpMixer->mFlags = value->mFlags & ~(AnimationValueInterfaceBase::kFlagOwnedByMixer |
                                             AnimationValueInterfaceBase::kFlagNotOwnedByAnimation);
    info.mpMixer->mName = value->mName;
    mValues.Append(Ptr<AnimationValueInterfaceBase>(info.mpMixer));
    mixer = info.mpMixer;
  }
  mixer->AddValue(controller, value, SkeletonPoseUnitWeights(), 1);
  return true;
}

int AnimationCreateChoreValues(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* animation = static_cast<Animation*>(object);
  auto* instance = static_cast<ChoreAgentInst*>(userData);
  if (!animation || !instance) return eMetaOpDone;
  PlaybackController* controller = instance->mpCurrentResourceController.Get();
  // Without a track controller nothing could play.
  if (!controller) return eMetaOpDone;

  // The controller keeps the animation loaded while it lives.
  HandleObjectInfo* info = animation->mpOwningInfo;
  if (info) controller->LockResource(info);

  Set<Ptr<Animation>> animations;
  const AnimationVariantHooks& hooks = GetAnimationVariantHooks();
  if (controller->HasFlag(PlaybackController::kSoundVoice)) {
    if (info) controller->LockResource(info);
    animations.insert(Ptr<Animation>(animation));
  } else if (!instance->mpAgent || !hooks.mAddAnimationVariants) {
    animations.insert(Ptr<Animation>(animation));
  } else {
    hooks.mAddAnimationVariants(*instance->mpAgent, controller, animation, animations);
  }

  const bool noPose = controller->HasFlag(kControllerNoPose);
  const bool noAgentNode = instance->mpCurrentResource &&
                           (instance->mpCurrentResource->mFlags.mFlags & ChoreResource::kNoAgentNodeValues) != 0;
  for (const Ptr<Animation>& each : animations) {
    SkeletonPoseCompoundValue* pose = nullptr;
    for (int32_t i = 0; i < each->mValues.size(); ++i) {
      AnimationValueInterfaceBase* value = each->mValues[i].Get();
      if (!value) continue;
      const int8_t kind = value->GetValueKind();
      if (noPose && value->IsConstant()) continue;
      if (noAgentNode && kind == kKindAgentNode) continue;
      if (kind == kKindNodeTransform && !value->GetMixer()) {
        if (!pose) {
          pose = new SkeletonPoseCompoundValue();
          pose->mName = Symbol("SkeletonPose");
          pose->SetValueKind(kKindSkeletonPose);
          pose->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
        }
        pose->AddValue(value, 1.0f);
        continue;
      }
      HandOver(*instance, controller, value, false);
    }
    if (pose) HandOver(*instance, controller, pose, true);
  }
  return eMetaOpDone;
}

namespace {

// Operation 3 of both inverse-kinematics kinds.
template <class IK>
int InverseKinematicsCreateChoreValues(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  InverseKinematicsBase* ik = static_cast<IK*>(object);
  auto* instance = static_cast<ChoreAgentInst*>(userData);
  if (!ik || !instance) return eMetaOpDone;
  if (!ik->BeginBind(instance->mpAgent, instance->mpCurrentResourceController.Get())) return eMetaOpDone;
  PerformMetaOperation(&ik->mAnimation, GetMetaClassDescription<Animation>(), nullptr, eMetaOperation_CreateValue,
                       instance);
  ik->JoinSkeletonInstance();
  return eMetaOpDone;
}

} // namespace

void RegisterChoreAnimationOperations() {
  static MetaOperationDescription sCreateValue{eMetaOperation_CreateValue, AnimationCreateChoreValues, nullptr};
  static MetaOperationDescription sCreateIK{eMetaOperation_CreateValue,
                                            InverseKinematicsCreateChoreValues<InverseKinematics>, nullptr};
  static MetaOperationDescription sCreateIKAttach{eMetaOperation_CreateValue,
                                                  InverseKinematicsCreateChoreValues<InverseKinematicsAttach>, nullptr};
  GetMetaClassDescription<Animation>()->InstallOperation(&sCreateValue);
  GetMetaClassDescription<InverseKinematics>()->InstallOperation(&sCreateIK);
  GetMetaClassDescription<InverseKinematicsAttach>()->InstallOperation(&sCreateIKAttach);
  SetDefaultMetaOperation(eMetaOperation_SetupChoreResource, EnsureTimeAndContributionValues);
}
