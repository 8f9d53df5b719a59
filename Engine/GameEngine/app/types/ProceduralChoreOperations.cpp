#include "animation/ProceduralLookAt.h"
#include "app/types/AnimationRegistration.h"
#include "chore/ChoreAgentInst.h"
#include "meta/MetaOperation.h"

namespace {

// The look-at binds to the instance's agent, then its one value plays under
// the track controller on the instance.
int LookAtCreateChoreValues(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* lookAt = static_cast<Procedural_LookAt*>(object);
  auto* instance = static_cast<ChoreAgentInst*>(userData);
  if (!lookAt || !instance) return eMetaOpDone;
  if (Procedural_LookAt_Value* value = lookAt->BindToAgent(instance->mpAgent))
    instance->AddAnimatedValue(instance->mpCurrentResourceController.Get(), value);
  return eMetaOpDone;
}

// The eyes bind, then hand their three values over as any animation does.
int EyesCreateChoreValues(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* eyes = static_cast<ProceduralEyes*>(object);
  auto* instance = static_cast<ChoreAgentInst*>(userData);
  if (!eyes || !instance) return eMetaOpDone;
  eyes->BindToAgent(instance->mpAgent);
  return AnimationCreateChoreValues(object, GetMetaClassDescription<Animation>(), nullptr, userData);
}

} // namespace

void RegisterProceduralChoreOperations() {
  static MetaOperationDescription sLookAt{eMetaOperation_CreateValue, LookAtCreateChoreValues, nullptr};
  static MetaOperationDescription sEyes{eMetaOperation_CreateValue, EyesCreateChoreValues, nullptr};
  GetMetaClassDescription<Procedural_LookAt>()->InstallOperation(&sLookAt);
  GetMetaClassDescription<ProceduralEyes>()->InstallOperation(&sEyes);
}
