/*
 * Binds one agent track of a playing chore to a world agent and gathers the animated values of
 * that track's resources into mixers held by the instance. Values are routed through
 * AddAnimatedValue, which refuses some kinds and names, weights the rest by the current resource's
 * group filter (GroupWeights), and merges values of the same name, type and kind into one mixer.
 * Operation 3 for animations and both inverse-kinematics kinds reads the track controller and
 * resource from the instance, so those must be set before it runs. Controller callbacks apply
 * attachment settings on state changes and release the agent, camera layer and sync values on
 * completion.
 */
#include "chore/ChoreAgentInst.h"

#include "animation/AnimationMixer.h"
#include "animation/AnimationVariants.h"
#include "animation/BlockingValue.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPoseCompoundValue.h"
#include "animation/SkeletonPoseMixer.h"
#include "app/GameEngine.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "core/MathScalar.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaOperation.h"
#include "render/mesh/D3DMesh.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "sound/MoviePlayer.h"

namespace {

// Value kinds the chore operations give meaning to.
constexpr int kKindNodeTransform = 3;
constexpr int kKindAgentNode = 4;
// Blocking-offset values are never mixed; AddAnimatedValue refuses them outright.
constexpr int kKindBlockingOffset = 7;
// Kinds 64 through 96, both ends included, are vertex animations that GroupWeights looks up on the
// agent's mesh by value name.
constexpr int kKindMeshFirst = 64;
constexpr int kKindMeshLast = 96;

// A track controller flagged so (the track's "no pose") plays no constant
// values.
constexpr int32_t kControllerNoPose = 0x1;

using AgentInstCallback = Method1<ChoreAgentInst, PlaybackController, Ptr<ChoreAgentInst>>;

// Values with these names are refused by AddAnimatedValue, so they never reach a mixer.
bool IsControlValueName(Symbol name) {
  static const Symbol kTime("time"), kContribution("contribution"), kAdditive("additive");
  return name == kTime || name == kContribution || name == kAdditive;
}

// Hands a value over; a gathered pose nobody took is deleted, as nothing
// else holds it.
void HandOver(ChoreAgentInst& instance, PlaybackController* controller, AnimationValueInterfaceBase* value,
              bool ownedByUs) {
  // Only a value this file built (ownedByUs) is deleted on refusal; values that belong to an
  // animation stay with that animation.
  if (!instance.AddAnimatedValue(controller, value) && ownedByUs) delete value;
}

// Σ include weight × the target's membership of that group (a group the
// target does not list counts 0).
template <class Key>
float GroupSum(const Map<String, float>& include, const Map<Key, float>& membership) {
  // Builds the key from the group's text, so the same sum works for String- or Symbol-keyed
  // membership; e.g. include {face 0.5, body 1} against membership {face 1} gives 0.5.
  float sum = 0.0f;
  for (const auto& [group, weight] : include) {
    auto it = membership.find(Key(group.c_str()));
    if (it != membership.end()) sum += weight * it->second;
  }
  return sum;
}

// Lets callers chain from a possibly null agent without a separate check.
Node* NodeOf(Agent* agent) { return agent ? agent->GetNode() : nullptr; }

} // namespace

Pool& SyncValue::GetPool() { return DeclareClassPool<SyncValue>("SyncValue", 256, 256); }
Pool& ResourceGroupEntry::GetPool() { return DeclareClassPool<ResourceGroupEntry>("ResourceGroupEntry", 64, 64); }

// The only described member is the Animation base class.
void ChoreAgentInst::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {MetaBaseMember<ChoreAgentInst, Animation>("Baseclass_Animation")});
}

MetaClassDescription* ChoreAgentInst::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<ChoreAgentInst>();
}

// The Animation part takes only the name and length: Animation's own copy
// moves the values, which here are the source's mixers, still feeding its
// agent.
ChoreAgentInst::ChoreAgentInst(const ChoreAgentInst& other)
    : Animation(),
      ListNode<ChoreAgentInst, 0>(),
      mpChoreInst(other.mpChoreInst),
      mpChoreAgent(other.mpChoreAgent),
      mpAgent(other.mpAgent),
      mpController(other.mpController),
      mhSkeleton(other.mhSkeleton),
      mpBlockingValue(other.mpBlockingValue),
      mpCurrentResource(other.mpCurrentResource),
      mpCurrentResourceController(other.mpCurrentResourceController),
      mChoreName(other.mChoreName) {
  // Set after construction because the Animation base was built empty rather than copied.
  mName = other.mName;
  mLength = other.mLength;
}

// Sync values and group-weight arrays are owned here and freed first; SetController(nullptr) then
// unregisters both callbacks, so the controller cannot call back into a destroyed instance.
ChoreAgentInst::~ChoreAgentInst() {
  ClearSyncs(mTimeSyncs);
  ClearSyncs(mContributionSyncs);
  ClearSyncs(mAdditiveSyncs);
  while (ResourceGroupEntry* entry = mGroupWeights.GetHead()) {
    mGroupWeights.Remove(entry);
    delete entry;
  }
  SetController(nullptr);
  mpCurrentResourceController = nullptr;
  mpBlockingValue = nullptr;
  mpCurrentResource = nullptr;
  mhSkeleton.Clear();
  mpAgent = nullptr;
  mpChoreAgent = nullptr;
  mpChoreInst = nullptr;
}

// Each entry is unlinked before it is deleted, so the list never holds a freed node.
void ChoreAgentInst::ClearSyncs(LinkedList<SyncValue, 0>& list) {
  while (SyncValue* sync = list.GetHead()) {
    list.Remove(sync);
    delete sync;
  }
}

// The chore name is kept so OnControllerCompleted can remove the camera layer under the same name;
// the layer is added only when the node has scene data and the agent has a scene, keyed by this
// instance's address. The skeleton handle feeds GroupWeights.
void ChoreAgentInst::SetAgent(ChoreAgent* track, Agent* agent) {
  mpChoreAgent = track;
  mpAgent = agent;
  Chore* chore = track ? track->GetChore() : nullptr;
  if (chore) mChoreName = chore->mName;
  Node* node = NodeOf(agent);
  if (!node) return;
  if (node->GetObjData<SceneInstData>(Symbol(), false) && chore)
    if (Scene* scene = agent->GetScene()) scene->AddCameraLayer(chore->mName, reinterpret_cast<intptr_t>(this));
  if (SkeletonInstance* skeleton = node->GetObjData<SkeletonInstance>(Symbol(), false))
    mhSkeleton = HandleLock<Skeleton>(skeleton->mhSkeleton.mpHandleObjectInfo);
}

// Old callbacks are found by equality on the (instance, method) pair. After registering with the
// new controller, the sync values are applied at its current time so driven controllers match at
// once.
void ChoreAgentInst::SetController(PlaybackController* c) {
  if (PlaybackController* old = mpController.Get()) {
    old->mStateChangeCallbacks.RemoveFirstEqual(AgentInstCallback(this, &ChoreAgentInst::OnControllerStateChanged));
    old->mCompletionCallbacks.RemoveFirstEqual(AgentInstCallback(this, &ChoreAgentInst::OnControllerCompleted));
    mpController = nullptr;
  }
  mpController = c;
  if (!c) return;
  c->mCompletionCallbacks.PushBack(new AgentInstCallback(this, &ChoreAgentInst::OnControllerCompleted));
  c->mStateChangeCallbacks.PushBack(new AgentInstCallback(this, &ChoreAgentInst::OnControllerStateChanged));
  ApplySyncValues(c->GetTime());
}

// The list owns the SyncValue node only, not the controller or value it points to.
void ChoreAgentInst::AddSyncValue(LinkedList<SyncValue, 0>& list, PlaybackController* controller,
                                  AnimationValueInterfaceBase* value) {
  auto* sync = new SyncValue;
  sync->mpController = controller;
  sync->mpValue = value;
  list.PushBack(sync);
}

namespace {

// The control value at t, value plus additive part, at full weight.
float SampleSync(SyncValue& sync, float t) {
  // Starts from value 0, additive 0 and contribution 1 so the result is the sampled value alone at
  // full weight.
  ComputedValue<float> out;
  out.mValue = 0.0f;
  out.mAdditiveValue = 0.0f;
  out.mContribution = 1.0f;
  sync.mpValue->ComputeValue(&out, t, kDefaultContributions.data());
  return out.mValue + out.mAdditiveValue;
}

} // namespace

// Entries missing a value or controller are skipped. The additive sync is inverted: a sample of
// 0.25 sets an additive mix of 0.75.
void ChoreAgentInst::ApplySyncValues(float t) {
  for (SyncValue* s = mTimeSyncs.GetHead(); s; s = s->mpNext)
    if (s->mpValue && s->mpController) s->mpController->SetTimePercent(SampleSync(*s, t));
  for (SyncValue* s = mContributionSyncs.GetHead(); s; s = s->mpNext)
    if (s->mpValue && s->mpController) s->mpController->SetContribution(SampleSync(*s, t));
  for (SyncValue* s = mAdditiveSyncs.GetHead(); s; s = s->mpNext)
    if (s->mpValue && s->mpController) s->mpController->SetAdditiveMix(1.0f - SampleSync(*s, t));
}

// Without a controller the sync values are sampled at time 0.
void ChoreAgentInst::UpdateSyncValues() { ApplySyncValues(mpController ? mpController->GetTime() : 0.0f); }

// The returned pointer is handed to a mixer, so each entry stays in mGroupWeights until the
// destructor frees it.
const float* ChoreAgentInst::NewGroupWeights(const float* weights, int32_t count) {
  auto* entry = new ResourceGroupEntry;
  entry->mWeights.GrowTo(count == 1 ? 8 : count);
  for (int32_t i = 0; i < count; ++i) entry->mWeights.Append(weights[i]);
  mGroupWeights.PushFront(entry);
  return entry->mWeights.begin();
}

// Answers null to refuse the value, the shared full-weight table to play it unchanged, or a new
// per-instance array. With no current resource or an empty include map, every value plays at full
// weight.
const float* ChoreAgentInst::GroupWeights(AnimationValueInterfaceBase* value, int kind) {
  const float* full = kDefaultContributions.data();
  if (!mpCurrentResource || mpCurrentResource->mResourceGroupInclude.empty()) return full;
  const Map<String, float>& include = mpCurrentResource->mResourceGroupInclude;
  Node* node = NodeOf(mpAgent);
  Skeleton* skeleton = mhSkeleton.IsEmpty() ? nullptr : mhSkeleton.GetObject();

  // One target, one sum: refused at 0 or below, full weight at 1 or above.
  auto single = [&](float sum) -> const float* {
    if (sum <= 0.0f) return nullptr;
    if (sum >= 1.0f) return full;
    const float w = Clamp(sum, 0.0f, 1.0f);
    return NewGroupWeights(&w, 1);
  };

  RenderObject_Mesh* mesh = node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
  // A vertex animation the mesh does not list is refused rather than played at full weight.
  if (mesh && kind >= kKindMeshFirst && kind <= kKindMeshLast) {
    D3DMesh* d3dMesh = mesh->GetD3DMesh().GetObject();
    D3DMesh::VertexAnimation* entry = d3dMesh ? d3dMesh->FindVertexAnimation(value->mName) : nullptr;
    if (!entry) return nullptr;
    return single(GroupSum(include, entry->mResourceGroupMembership));
  }
  // Looks in the skeleton's entries first, then in the skeleton instance's extra nodes without
  // adding one (false); a name found in neither is refused.
  if (skeleton && kind == kKindNodeTransform) {
    const int32_t index = skeleton->FindEntryIndex(value->mName);
    if (index >= 0) return single(GroupSum(include, skeleton->mEntries[index].mResourceGroupMembership));
    SkeletonInstance* instance = node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
    if (SkeletonInstance::ExtraNode* extra = instance ? instance->FindOrAddExtraNode(value->mName, false) : nullptr)
      return single(GroupSum(include, extra->mResourceGroupMembership));
    return nullptr;
  }
  // Per-bone weights, each clamped to 0..1. All zero refuses the pose, all at 1 takes the full
  // table, and a mix such as {0, 1, 0.5} gets its own array of that length.
  if (skeleton && kind == kKindSkeletonPose) {
    const int32_t count = skeleton->mEntries.size();
    DCArray<float> weights;
    weights.GrowTo(count);
    bool anyAbove0 = false, anyBelow1 = false;
    for (int32_t i = 0; i < count; ++i) {
      const float w = Clamp(GroupSum(include, skeleton->mEntries[i].mResourceGroupMembership), 0.0f, 1.0f);
      anyAbove0 |= w > 0.0f;
      anyBelow1 |= w < 1.0f;
      weights.Append(w);
    }
    if (!anyAbove0) return nullptr;
    if (!anyBelow1) return full;
    return NewGroupWeights(weights.begin(), count);
  }
  // Any other kind has no group data, so it plays at full weight only when the engine setting or
  // the track's kPlayUnplacedValues flag allows it.
  const GameEngine* engine = GameEngine::Get();
  const bool filterIncludes = engine && engine->mbChoreFilterIncludesNonSkeleton;
  const bool trackPlaysUnplaced = mpChoreAgent && (mpChoreAgent->mFlags.mFlags & ChoreAgent::kPlayUnplacedValues) != 0;
  return filterIncludes || trackPlaysUnplaced ? full : nullptr;
}

// Returns true only when the value was given to a mixer. A refused value is neither taken nor
// freed here, except a blocking wrapper made inside this method.
bool ChoreAgentInst::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
  if (!controller || !value) return false;
  const int8_t kind = value->GetValueKind();
  if (mpChoreAgent && (mpChoreAgent->mFlags.mFlags & ChoreAgent::kNoAgentNodeValues) && kind == kKindAgentNode)
    return false;
  if (IsControlValueName(value->mName) || kind == kKindBlockingOffset) return false;

  // The movie player is handed the root controller before any refusal, so a movie value reaches
  // the player even if its group weight turns it away.
  static const Symbol kMovieName("Movie name"), kMoviePlaying("Movie playing");
  if ((value->mName == kMovieName || value->mName == kMoviePlaying) && NodeOf(mpAgent))
    if (MoviePlayer* player = NodeOf(mpAgent)->GetObjData<MoviePlayer>(Symbol(), false))
      player->SetPlaybackController(controller->GetRoot());

  const float* weights = GroupWeights(value, kind);
  if (!weights) return false;

  static const Symbol kAbsoluteNode("absoluteNode");
  BlockingValue* blocking = nullptr;
  // An absolute agent-node value is wrapped with the instance's blocking value; the wrapper is
  // flagged as owned by the mixer that takes it.
  if (kind == kKindAgentNode && value->mName == kAbsoluteNode && mpBlockingValue) {
    blocking = new BlockingValue();
    blocking->Init(value, mpBlockingValue, controller);
    blocking->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
    value = blocking;
  }

  MetaClassDescription* valueType = value->GetValueDescription();
  // Looking the mixer up by name, type and kind lets values of the same name from several resource
  // tracks blend in one mixer.
  AnimationValueInterfaceBase* mixer = valueType ? FindAnimatedValue(value->mName, valueType, kind) : nullptr;
  if (!mixer && valueType) {
    CreateAnimMixerInfo info;
    PerformMetaOperation(nullptr, valueType, nullptr, eMetaOperation_CreateAnimMixer, &info);
    if (info.mpMixer) {
      // The mixer carries the value's kind and flags; the instance made it
      // and owns it, whoever owns the value.
      info.mpMixer->mFlags = value->mFlags & ~(AnimationValueInterfaceBase::kFlagOwnedByMixer |
                                               AnimationValueInterfaceBase::kFlagNotOwnedByAnimation);
      info.mpMixer->mName = value->mName;
      mValues.Append(Ptr<AnimationValueInterfaceBase>(info.mpMixer));
      mixer = info.mpMixer;
    }
  }
  if (!mixer) {
    delete blocking; // made here, taken by nobody
    return false;
  }
  mixer->AddValue(controller, value, weights, 1);
  return true;
}

// When the controller becomes active and an absoluteNode mixer exists, the suppress hook runs for
// the agent. Attachment is applied only for tracks with mbDoAttach set.
void ChoreAgentInst::OnControllerStateChanged(PlaybackController& c) {
  Node* node = NodeOf(mpAgent);
  if (!mpAgent) return;
  static const Symbol kAbsoluteNode("absoluteNode");
  if (c.IsActive() && node && FindAnimatedValue(kAbsoluteNode, nullptr, 0))
    if (const auto& suppress = GetChoreHooks().mSuppressNextMotion) suppress(*mpAgent);
  if (!mpChoreAgent || !mpChoreAgent->mAttachment.mbDoAttach || !node) return;
  const ChoreAgent::Attachment& a = mpChoreAgent->mAttachment;
  if (!c.IsActive()) {
    if (!a.mbLeaveAttachedWhenComplete) node->Detach(true);
    return;
  }
  // The target "nothing", compared ignoring case, detaches instead of attaching.
  if (a.mAttachTo.EqualsNoCase(String("nothing"))) {
    node->Detach(true);
    return;
  }
  // The target name goes through the chore instance's remap; if no agent or node is found under
  // it, nothing is attached.
  const String targetName = mpChoreInst ? mpChoreInst->GetRemappedAgentName(a.mAttachTo) : a.mAttachTo;
  Agent* target = Agent::FindAgent(Symbol(targetName.c_str()));
  Node* parent = NodeOf(target);
  if (!parent) return;
  // The named node replaces the target agent's node only when that agent has a skeleton instance
  // whose skeleton lists the name and whose node data holds a node; otherwise the agent's own node
  // is the parent.
  if (!a.mAttachToNode.empty())
    if (SkeletonInstance* skeleton = parent->GetObjData<SkeletonInstance>(Symbol(), false))
      if (Skeleton* s = skeleton->GetSkeleton(); s && s->FindEntryIndex(Symbol(a.mAttachToNode.c_str())) >= 0)
        if (SklNodeData* data = skeleton->FindNodeData(Symbol(a.mAttachToNode.c_str())); data && data->mNode)
          parent = data->mNode.Get();
  node->AttachTo(parent, a.mbAttachPreserveWorldPos);
  // Without world-position preservation, the stored local position and rotation are applied after
  // attaching.
  if (!a.mbAttachPreserveWorldPos) {
    node->SetLocalPosition(a.mAttachPos);
    node->SetLocalQuaternion(a.mAttachQuat);
  }
}

// Mixers in mValues are kept; only the controller link, camera layer, agent pointer and sync
// values are released.
void ChoreAgentInst::OnControllerCompleted(PlaybackController&) {
  SetController(nullptr);
  if (Node* node = NodeOf(mpAgent); node && node->GetObjData<SceneInstData>(Symbol(), false))
    if (Scene* scene = mpAgent->GetScene()) scene->RemoveCameraLayer(mChoreName, reinterpret_cast<intptr_t>(this));
  mpAgent = nullptr;
  ClearSyncs(mTimeSyncs);
  ClearSyncs(mContributionSyncs);
  ClearSyncs(mAdditiveSyncs);
}

// Operation 3 for Animation. The user data is the agent instance, whose current track controller
// and resource must already be set.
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
  // A sound-voice controller plays only the animation itself; otherwise, with an agent and a
  // variants hook, the hook fills the set, which may add variants.
  const AnimationVariantHooks& hooks = GetAnimationVariantHooks();
  if (controller->HasFlag(PlaybackController::kSoundVoice)) {
    if (info) controller->LockResource(info);
    animations.insert(Ptr<Animation>(animation));
  } else if (!instance->mpAgent || !hooks.mAddAnimationVariants) {
    animations.insert(Ptr<Animation>(animation));
  } else {
    hooks.mAddAnimationVariants(*instance->mpAgent, controller, animation, animations);
  }

  // A controller flagged kControllerNoPose skips constant values, and a resource flagged
  // kNoAgentNodeValues skips agent-node values.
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
      // Node transforms without their own mixer are gathered into one compound skeleton pose per
      // animation, so a skeleton takes a single pose value rather than one per bone.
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
    // The pose is handed over last and deleted if refused, since nothing else holds it.
    if (pose) HandOver(*instance, controller, pose, true);
  }
  return eMetaOpDone;
}

namespace {

// Operation 3 of both inverse-kinematics kinds.
template <class IK>
int InverseKinematicsCreateChoreValues(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // If binding to the agent and track controller fails, no values are made. Otherwise the embedded
  // animation runs Animation's operation 3 with the same instance before the skeleton instance is
  // joined.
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

// The descriptions are static because they are installed by address and must outlive registration.
// The SetupChoreResource default goes to every type without its own operation.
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
