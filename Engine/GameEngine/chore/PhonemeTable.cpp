/*
 * Maps phoneme symbols to an entry holding an animation or a chore, plus a relative priority,
 * saved as a .ptable resource through its meta description. The constructor creates twelve fixed
 * phoneme entries; the setters and GetEntryAnimation add further entries on demand. GetAnimation
 * turns an entry into something playable on a given controller. It uses the animation directly,
 * locked to the controller, or else a chore instance attached to the controller with a track for
 * the agent. Loading the resource also loads each entry's animation, or its chore when the
 * animation does not load.
 */
#include "animation/controller/PlaybackController.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreTypes.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "scene/agent/Agent.h"

#include <algorithm>

namespace {

// Serialize (20): the member walk, answered as 1 or 0.
int PhonemeTableSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  // Any result other than failure, whatever the member walk returns, is reported as done.
  return MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed ? eMetaOpDone : eMetaOpFailed;
}

// SetObjectName (22): the resource name the cache gives.
int PhonemeTableSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Without a name in userData, the existing name is kept.
  if (userData) static_cast<PhonemeTable*>(object)->mName = *static_cast<const String*>(userData);
  return eMetaOpDone;
}

// LoadDependentResources (13) and the per-value pass (54): every entry's
// resources, always answered done.
int PhonemeTableLoadDependents(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  // Load failures are not reported: the resource itself still counts as loaded.
  static_cast<PhonemeTable*>(object)->LoadDependentResources();
  return eMetaOpDone;
}

} // namespace

void PhonemeTable::LoadDependentResources() {
  // Resolving loads on demand: the animation first, the chore only when
  // the animation does not load.
  for (auto& [phoneme, entry] : mAnimations)
    if (!entry.mAnimation.mhAnim.GetObject()) entry.mAnimation.mhChore.GetObject();
}

void PhonemeTable::SetAnimation(Symbol phoneme, const HandleBase& animation) {
  // operator[] creates the entry when the phoneme is new.
  mAnimations[phoneme].mAnimation.SetAnimation(animation);
}

void PhonemeTable::SetChore(Symbol phoneme, const HandleBase& chore) {
  mAnimations[phoneme].mAnimation.SetChore(chore);
}

float PhonemeTable::GetAnimationLength(Symbol phoneme) const {
  auto it = mAnimations.find(phoneme);
  // An unknown phoneme gives a length of 0.
  return it == mAnimations.end() ? 0.0f : it->second.mAnimation.GetLength();
}

int32_t PhonemeTable::GetRelativePriority(Symbol phoneme) const {
  auto it = mAnimations.find(phoneme);
  // Out-of-range priorities are clamped: 15 gives 10, -12 gives -10. An unknown phoneme gives 0.
  return it == mAnimations.end() ? 0 : std::clamp(it->second.mRelativePriority, -10, 10);
}

String PhonemeTable::GetAnimationName(Symbol phoneme) const {
  auto it = mAnimations.find(phoneme);
  return it == mAnimations.end() ? String() : it->second.mAnimation.GetName();
}

void PhonemeTable::CollectAnimatedPhonemes(Set<Symbol>& out) const {
  for (const auto& [phoneme, entry] : mAnimations)
    if (entry.mAnimation.IsValid()) out.insert(phoneme);
}

// operator[] adds an empty entry for an unknown phoneme. The caller gets a copy, not the stored
// entry.
AnimOrChore PhonemeTable::GetEntryAnimation(Symbol phoneme) { return mAnimations[phoneme].mAnimation; }

Ptr<Animation> PhonemeTable::GetAnimation(Symbol phoneme, const Ptr<Agent>& agent,
                                          const Ptr<PlaybackController>& controller) {
  auto it = mAnimations.find(phoneme);
  // An unknown phoneme or a null controller gives an empty Ptr. Nothing is loaded or attached in
  // that case.
  if (it == mAnimations.end() || !controller) return Ptr<Animation>();
  const AnimOrChore& shown = it->second.mAnimation;
  if (Animation* animation = shown.mhAnim.GetObject()) {
    // The controller keeps the animation resource locked while it uses it.
    controller->LockResource(shown.mhAnim.GetHandleObjectInfo());
    return Ptr<Animation>(animation);
  }
  Chore* chore = shown.mhChore.GetObject();
  if (!chore) return Ptr<Animation>();
  // The chore instance is made through its meta description and handed to the controller, which
  // holds it as object data.
  auto* instance = static_cast<ChoreInst*>(GetMetaClassDescription<ChoreInst>()->New());
  controller->AddObjData(instance, Symbol());
  instance->SetChore(shown.mhChore.GetHandleObjectInfo());
  instance->SetController(controller.Get());
  // The agent's own track is tried first, then a track named "default". Example: an agent with no
  // track of its name in the chore uses "default".
  int32_t track = agent ? chore->FindAgentIndex(agent->GetName()) : -1;
  if (track < 0) track = chore->FindAgentIndex("default");
  ChoreAgent* part = track >= 0 ? chore->GetAgent(track) : nullptr;
  // The chore instance stays on the controller even when no track or agent is found.
  if (!part || !agent) return Ptr<Animation>();
  instance->AddAgentInst(part, agent.Get());
  // The returned Animation is the agent's instance inside the chore instance.
  return Ptr<Animation>(instance->FindAgentInst(agent.Get()));
}

PhonemeTable::PhonemeTable() {
  // These twelve entries exist in every table, even before anything is loaded into it.
  for (const char* phoneme : {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default"})
    mAnimations.try_emplace(Symbol(phoneme));
}

void PhonemeTable::PhonemeEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(PhonemeEntry, mAnimation), META_MEMBER(PhonemeEntry, mRelativePriority)});
}

void PhonemeTable::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[4]{};
  d.mpFileExtension = "ptable";
  SetMetaMembers(d, sMembers, {META_MEMBER(PhonemeTable, mName, 0x20), META_MEMBER(PhonemeTable, mAnimations)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, PhonemeTableSerialize},
                         {eMetaOperation_SetObjectName, PhonemeTableSetName},
                         {eMetaOperation_LoadDependentResources, PhonemeTableLoadDependents},
                         {eMetaOperation_PassToHandles, PhonemeTableLoadDependents}});
  // Registers the minimum serialized size of 0 for the Serialize handler.
  MetaDeclareMinSerializedBytes(PhonemeTableSerialize, 0);
}
