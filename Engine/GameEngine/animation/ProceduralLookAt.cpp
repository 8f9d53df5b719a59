/*
 * Procedural look-at and eye animations whose values compute an aim rotation each time a pose is
 * computed. Procedural_LookAt binds to a host agent and registers callbacks on that agent's
 * property keys, which fill its settings. Depending on the "Use Private Node" setting, its value
 * either drives a private node hung between the host joint and its parent, or writes the joint's
 * slot in a SkeletonPose. ComputeLookAt finds the target point, expresses it in the host node's
 * rest frame and passes it to ComputeAimRotation, which clamps yaw and pitch by the constraints.
 * ProceduralEyes aims at the view camera through three values, with limits in radians. Both return
 * identity until BindToAgent has given them a host.
 */
#include "animation/ProceduralLookAt.h"

#include "animation/SkeletonInstance.h"
#include "app/GameEngine.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

// Keys read through the callbacks that BindToAgent registers and written by WriteModuleTemplate,
// so the two must use the same names.
const Symbol kKeyUsePrivateNode("Use Private Node");
const Symbol kKeyTargetAgent("Target Agent");
const Symbol kKeyTargetAgentNode("Target Agent Node");
const Symbol kKeyTargetAgentNodeOffset("Target Agent Node Offset");
const Symbol kKeyHostAgentNode("Host Agent Node");
const Symbol kKeyConstraints("Constraints");

// Value kind compared in GetValueDescription and ComputeValue; the other kind is
// kKindSkeletonPose.
constexpr int kKindNodeTransform = 3;
constexpr uint32_t kNodeBlendFromCurrent = 0x2;
// Constraints and the look-at's yaw and pitch are in degrees, while SetEuler takes radians.
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;

// Both the value's name (SetHostNode) and the extra node (SetUpPrivateNode) are built here, so
// they match; for example "Head" gives "Head:procedural look".
String PrivateNodeName(const String& hostNode) { return hostNode + ":procedural look"; }

Symbol ToSymbol(const String& text) { return Symbol(text.c_str()); }

template <class T>
void AddKeyCallback(PropertySet* props, const Symbol& key, Procedural_LookAt* owner,
                    void (Procedural_LookAt::*setter)(const T&)) {
  // Each callback calls the setter on this owner; RemoveKeyCallbacks drops them all at once
  // through RemoveAllCallbacks(this).
  props->AddKeyCallback(key, new Method1<Procedural_LookAt, T, Ptr<Procedural_LookAt>>(owner, setter));
}

// The node's rest-frame view of a point: its local rotation set to rest
// while its world transform is measured, then put back (both changes tell
// the node's children and listeners).
Vector3 DirectionInRestFrame(Node& node, const Quaternion& rest, const Vector3& point) {
  const Quaternion saved = node.mLocalQuat;
  // Puts the node at rest so the node's current animated turn does not bend the measured
  // direction.
  node.SetLocalQuaternion(rest);
  const Transform world = node.GetGlobalTransform();
  // The conjugate rotation takes the world offset into the node's rotated frame; scale is not
  // removed.
  const Vector3 direction = world.mRot.Conjugate().Rotate(point - world.mTrans);
  // Restores the animated rotation; without this the node would stay at rest after the call.
  node.SetLocalQuaternion(saved);
  return direction;
}

// The agent of the first visible scene's view camera, or null.
Agent* ViewCameraAgent() {
  // Only the first visible scene is consulted; other visible scenes' cameras are never targets.
  Scene* scene = Scene::GetFirstVisibleScene();
  Camera* camera = scene ? scene->GetViewCamera() : nullptr;
  return camera ? camera->GetAgent() : nullptr;
}

// The fallback result whenever a host, node or target is missing.
Transform IdentityTransform() { return Transform(Quaternion(), Vector3()); }

// One angle's choice among the constraints: an angle inside a range wins at
// once; otherwise the nearest range (earlier on ties) clamps it.
struct AngleChoice {
  float mResult = 0.0f;
  float mBestDistance = 99999.0f;

  bool Offer(float angle, float lo, float hi) {
    // After an in-range hit the best distance is 0, so every later range is refused. A range with
    // hi equal to lo is never considered.
    if (!(mBestDistance > 0.0f) || hi == lo) return false;
    // Example with ranges [-30,30] then [40,60] and angle 50: the first range clamps to 30 at
    // distance 20, then the second contains 50 and wins outright.
    if (lo <= angle && angle <= hi) {
      mResult = angle;
      mBestDistance = 0.0f;
      return true;
    }
    // A NaN angle makes this distance NaN, so the comparison below fails and the offer is refused.
    const float distance = angle < lo ? lo - angle : angle - hi;
    // Ties keep the earlier range: for angle 35 with the ranges above, both distances are 5, so
    // the result stays 30.
    if (!(distance < mBestDistance)) return false;
    mResult = angle < lo ? lo : (angle > hi ? hi : angle);
    mBestDistance = distance;
    return true;
  }
};

} // namespace

// ---- Procedural_LookAt_Value

MetaClassDescription* Procedural_LookAt_Value::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<Procedural_LookAt_Value>();
}

// Only the base-class member is described, and serialize answers done, so the value writes nothing
// of its own; its settings are rebuilt from the owner through SetHostNode.
void Procedural_LookAt_Value::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetBaseOnlyMembers<AnimatedValueInterface<Transform>>(d, sMembers, "Baseclass_AnimatedValueInterface<Transform>");
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_AnswerDone}});
}

// This must agree with the cast in ComputeValue: node-transform values output a Transform, and all
// others output a SkeletonPose.
MetaClassDescription* Procedural_LookAt_Value::GetValueDescription() const {
  if (GetValueKind() == kKindNodeTransform) return GetMetaClassDescription<Transform>();
  return GetMetaClassDescription<SkeletonPose>();
}

// The cache is keyed by skeleton pointer and entry count. For example, if the same skeleton grows
// from 40 to 41 entries, the joint is looked up again. A null skeleton caches count -1 and index
// -1.
void Procedural_LookAt_Value::UpdateCachedJointIndex(const Skeleton* skeleton) {
  const int32_t count = skeleton ? skeleton->mEntries.size() : -1;
  if (skeleton == mpCachedSkeleton && count == mCachedEntryCount) return;
  mpCachedSkeleton = skeleton;
  mCachedEntryCount = count;
  mCachedJointIndex = skeleton ? skeleton->FindEntryIndex(mHostJointName) : -1;
}

void Procedural_LookAt_Value::ComputeValue(void* out, float, const float* contribution) {
  if (!out) return;
  // Only rotation is blended; translation contribution 0 leaves the node's own position. A null
  // contribution array counts as full weight.
  if (GetValueKind() == kKindNodeTransform) {
    auto* result = static_cast<ComputedValue<Transform>*>(out);
    result->mValue = mpOwner ? mpOwner->ComputeLookAt() : IdentityTransform();
    result->mTranslationContribution = 0.0f;
    result->mRotationContribution = contribution ? contribution[0] : 1.0f;
    return;
  }
  // Writes only the host joint's slot, and only when the index is inside the pose and the joint's
  // contribution exceeds 0.00001; every other slot is left as it was.
  auto* pose = static_cast<SkeletonPose*>(out);
  UpdateCachedJointIndex(pose->mpSkeleton);
  const int32_t i = mCachedJointIndex;
  if (i >= 0 && i < pose->mBoneCount && contribution && pose->mBoneValues && pose->mBoneContributions &&
      contribution[i] > 0.00001f) {
    pose->mBoneValues[i] = mpOwner ? mpOwner->ComputeLookAt() : IdentityTransform();
    pose->mBoneContributions[i] = contribution[i];
  }
  // Marked partial even when no slot was written.
  pose->mContributionState = SkeletonPose::eState_Partial;
}

// ---- Procedural_LookAt

void Procedural_LookAt::Constraint::InitMetaClassDescription(MetaClassDescription& d) {
  // All six members are stored under their field names as spelled.
  static constinit MetaMemberDescription sMembers[6]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Constraint, mMaxLeftRight), META_MEMBER(Constraint, mMinLeftRight),
                  META_MEMBER(Constraint, mMaxUp), META_MEMBER(Constraint, mMinUp),
                  META_MEMBER(Constraint, mLeftRightFixedOffsset), META_MEMBER(Constraint, mUpDownFixedOffsset)});
}

MetaClassDescription* Procedural_LookAt::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<Procedural_LookAt>();
}

void Procedural_LookAt::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  static constinit MetaOperationDescription sOps[3]{};
  // The host agent, constraints, rest rotation and forced index are not stored; constraints come
  // from the agent's "Constraints" key once bound.
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<Procedural_LookAt, Animation>("Baseclass_Animation"), META_MEMBER(Procedural_LookAt, mHostNode),
       META_MEMBER(Procedural_LookAt, mTargetAgent), META_MEMBER(Procedural_LookAt, mTargetNode),
       META_MEMBER(Procedural_LookAt, mTargetOffset), META_MEMBER(Procedural_LookAt, mbUsePrivateNode)});
  // Operation 3 needs the chore agent instance: the type registration
  // installs it (RegisterProceduralChoreOperations).
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_Serialize},
                         {eMetaOperation_GetLength, Animation::MetaOperation_GetLength},
                         {eMetaOperation_SetupChoreResource, MetaOperation_AnswerDone}});
  // Stored as its members are.
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 0, true);
}

int Procedural_LookAt::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                               void* userData) {
  // The default result is returned unchanged whether or not an owner could be linked.
  const int result = MetaOperation_AsDefault<eMetaOperation_Serialize>(object, type, member, userData);
  // Values read from a stream know no owner until here.
  if (Procedural_LookAt_Value* value = static_cast<Procedural_LookAt*>(object)->GetValue())
    value->mpOwner = static_cast<Procedural_LookAt*>(object);
  return result;
}

// The host property handle is not copied, so the copy starts with no callbacks registered and its
// destructor removes nothing of the source's.
Procedural_LookAt::Procedural_LookAt(const Procedural_LookAt& other)
    : Animation(other),
      mpHostAgent(other.mpHostAgent),
      mHostNode(other.mHostNode),
      mTargetAgent(other.mTargetAgent),
      mTargetNode(other.mTargetNode),
      mTargetOffset(other.mTargetOffset),
      mbUsePrivateNode(other.mbUsePrivateNode),
      mLookConstraints(other.mLookConstraints),
      mRestRotation(other.mRestRotation),
      mForcedConstraintIndex(other.mForcedConstraintIndex) {
  // Any look-at value found after the base copy is re-pointed at the copy, so its computations
  // read this object's settings.
  if (Procedural_LookAt_Value* value = GetValue()) value->mpOwner = this;
}

// Unregisters from the host property set so no key change calls into this object once it is gone.
Procedural_LookAt::~Procedural_LookAt() { RemoveKeyCallbacks(); }

void Procedural_LookAt::RemoveKeyCallbacks() {
  if (PropertySet* props = mpHostAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  // Clearing the handle makes the next BindToAgent see a different set and register afresh.
  mpHostAgentProps = Handle<PropertySet>();
}

// The look-at value is the first entry, which is where GetValue looks.
Ptr<Procedural_LookAt> Procedural_LookAt::Create() {
  auto* lookAt = new Procedural_LookAt();
  auto* value = new Procedural_LookAt_Value();
  value->mpOwner = lookAt;
  lookAt->mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  return Ptr<Procedural_LookAt>(lookAt);
}

bool Procedural_LookAt::WriteModuleTemplate() {
  // Template defaults: the private node is on, the target agent is empty, the target node is
  // "LookHere", the offset is zero and there is one default constraint. The host node comes from
  // the "Default LookAt Host Node" preference and stays empty without preferences.
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& set) {
    const bool yes = true;
    const String none, lookHere("LookHere");
    const Vector3 zero;
    String hostNode;
    if (Handle<PropertySet>* prefs = GameEngine::GetPreferences())
      if (PropertySet* p = prefs->GetObject()) p->GetKeyValue(Symbol("Default LookAt Host Node"), hostNode, 1);
    DCArray<Constraint> constraints;
    constraints.Append(Constraint());
    set.SetKeyValue(kKeyUsePrivateNode, &yes, true);
    set.SetKeyValue(kKeyTargetAgent, &none, true);
    set.SetKeyValue(kKeyTargetAgentNode, &lookHere, true);
    set.SetKeyValue(kKeyTargetAgentNodeOffset, &zero, true);
    set.SetKeyValue(kKeyHostAgentNode, &hostNode, true);
    set.SetKeyValue(kKeyConstraints, &constraints, true);
  });
}

Procedural_LookAt_Value* Procedural_LookAt::GetValue() const {
  // A stream may hold any value class first: only the look-at's own counts.
  return mValues.size() > 0 ? dynamic_cast<Procedural_LookAt_Value*>(mValues[0].Get()) : nullptr;
}

Procedural_LookAt_Value* Procedural_LookAt::BindToAgent(Agent* agent) {
  Procedural_LookAt_Value* value = GetValue();
  if (value) value->mpOwner = this;
  Handle<PropertySet> props = agent ? agent->GetAgentProps() : Handle<PropertySet>();
  PropertySet* set = props.GetObject();
  // Callbacks are re-registered only when the property set changes; binding the same agent again
  // keeps the existing ones.
  if (set != mpHostAgentProps.GetObject()) {
    RemoveKeyCallbacks();
    mpHostAgentProps = props;
    if (set) {
      AddKeyCallback<bool>(set, kKeyUsePrivateNode, this, &Procedural_LookAt::SetUsePrivateNode);
      AddKeyCallback<String>(set, kKeyTargetAgent, this, &Procedural_LookAt::SetTargetAgent);
      AddKeyCallback<String>(set, kKeyTargetAgentNode, this, &Procedural_LookAt::SetTargetNode);
      AddKeyCallback<Vector3>(set, kKeyTargetAgentNodeOffset, this, &Procedural_LookAt::SetTargetOffset);
      AddKeyCallback<String>(set, kKeyHostAgentNode, this, &Procedural_LookAt::SetHostNode);
      AddKeyCallback<DCArray<Constraint>>(set, kKeyConstraints, this, &Procedural_LookAt::SetConstraints);
    }
  }
  // With a null agent the callbacks are removed, the host cleared, and SetUpPrivateNode returns at
  // once.
  mpHostAgent = agent;
  // Runs every registered setter with the current key values. This fills mHostNode before
  // SetUpPrivateNode reads it, so the order matters.
  if (set) set->CallAllCallbacks(this);
  SetUpPrivateNode();
  return value;
}

void Procedural_LookAt::SetHostNode(const String& node) {
  mHostNode = node;
  Procedural_LookAt_Value* value = GetValue();
  if (!value) return;
  // Private mode names the value after the private node and outputs a node transform. Direct mode
  // outputs a SkeletonPose and targets the joint by mHostJointName.
  if (mbUsePrivateNode) {
    value->mName = ToSymbol(PrivateNodeName(mHostNode));
    value->mHostJointName = Symbol();
    value->SetValueKind(kKindNodeTransform);
    value->mFlags &= ~AnimationValueInterfaceBase::kFlagNoCollectNames;
  } else {
    value->mName = Symbol("SkeletonPose");
    value->mHostJointName = ToSymbol(mHostNode);
    value->SetValueKind(kKindSkeletonPose);
    value->mFlags |= AnimationValueInterfaceBase::kFlagNoCollectNames;
    // The joint name changed, so the cached index must be looked up again on the next pose.
    value->ResetCachedJointIndex();
  }
}

void Procedural_LookAt::SetConstraints(const DCArray<Constraint>& constraints) {
  mLookConstraints = constraints;
  for (Constraint& c : mLookConstraints) {
    // Each range is put in order; for example a min of 30 and a max of -30 become -30..30, the
    // order AngleChoice's in-range test relies on.
    if (c.mMinLeftRight > c.mMaxLeftRight) std::swap(c.mMinLeftRight, c.mMaxLeftRight);
    if (c.mMinUp > c.mMaxUp) std::swap(c.mMinUp, c.mMaxUp);
  }
}

void Procedural_LookAt::SetUpPrivateNode() {
  Agent* agent = mpHostAgent.Get();
  // Every early return below also leaves mRestRotation unchanged.
  if (!agent || mHostNode.empty()) return;
  SkeletonInstance* instance = SkeletonInstance::FromAgent(agent);
  Skeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
  if (!skeleton) return;
  const int32_t joint = skeleton->FindEntryIndex(ToSymbol(mHostNode));
  // The joint must exist both in the skeleton and among the instance's nodes.
  if (joint < 0 || joint >= instance->mNodes.size()) return;
  SkeletonInstance::ExtraNode* extra = instance->FindOrAddExtraNode(ToSymbol(PrivateNodeName(mHostNode)), true);
  // The private node's flag bit is cleared each time, even when the node already existed.
  extra->mNodeFlags &= ~kNodeBlendFromCurrent;
  Node* jointNode = instance->mNodes[joint].mNode.Get();
  Node* privateNode = extra->mNode.Get();
  // Reparenting happens only while the private node has no parent, so repeated calls do not relink
  // it.
  if (jointNode && privateNode && !privateNode->GetParent()) {
    // The private node goes between the joint and its parent, at rest, so
    // its turn adds to the joint's animated one.
    Node* parent = jointNode->GetParent();
    // The check on the joint's parent keeps a joint that already hangs under the private node from
    // being reattached to it.
    if (parent != privateNode) {
      jointNode->AttachTo(privateNode, false);
      // If the joint was a root, the private node becomes the root instead.
      if (parent) privateNode->AttachTo(parent, false);
    }
    extra->mResourceGroupMembership = skeleton->mEntries[joint].mResourceGroupMembership;
    // The extra nodes are re-sorted after the new node takes the joint's resource group
    // membership.
    instance->SortExtraNodes();
  }
  // Identity rest rotation: DirectionInRestFrame measures with the private node's own turn set to
  // none.
  mRestRotation = Quaternion();
}

SklNodeData* Procedural_LookAt::FindHostEntry() {
  Agent* agent = mpHostAgent.Get();
  SkeletonInstance* instance = agent ? SkeletonInstance::FromAgent(agent) : nullptr;
  if (!instance) return nullptr;
  // Direct mode returns the joint's node data, or null if the name is not found.
  if (!mbUsePrivateNode) return instance->FindNodeData(ToSymbol(mHostNode));
  SkeletonInstance::ExtraNode* extra = instance->FindOrAddExtraNode(ToSymbol(PrivateNodeName(mHostNode)), true);
  // The setup runs again whenever the private node has no child, that is, when the joint is not
  // hung under it.
  if (extra->mNode && !extra->mNode->GetFirstChild()) SetUpPrivateNode();
  return extra;
}

Transform Procedural_LookAt::ComputeLookAt() {
  Agent* host = mpHostAgent.Get();
  if (!host) return IdentityTransform();
  SklNodeData* entry = FindHostEntry();
  // Without an entry node, the host agent's own node is aimed instead.
  Node* hostNode = entry && entry->mNode ? entry->mNode.Get() : host->GetNode();
  if (!hostNode) return IdentityTransform();
  // The entry's translation is in its animation space, as the pose slot
  // that takes the result is; the node's is scaled and turned already.
  const Vector3 translation = entry && entry->mNode ? entry->mCurrentXform.mTrans : hostNode->mLocalPos;

  Agent* target = nullptr;
  // The target name "cam" means the view camera of the first visible scene.
  if (mTargetAgent == "cam") target = ViewCameraAgent();
  else if (!mTargetAgent.empty()) target = Agent::FindAgent(ToSymbol(mTargetAgent));
  Node* targetNode = target ? target->GetNode() : nullptr;
  if (!targetNode) return IdentityTransform();

  Transform look = targetNode->GetGlobalTransform();
  if (!mTargetNode.empty()) {
    // An extra node of that name is searched first, without creating one; then the skeleton's node
    // data. If neither is found, the target agent's own transform is used.
    if (SkeletonInstance* instance = SkeletonInstance::FromAgent(target)) {
      const Symbol name = ToSymbol(mTargetNode);
      Node* node = nullptr;
      if (SkeletonInstance::ExtraNode* extra = instance->FindOrAddExtraNode(name, false)) node = extra->mNode.Get();
      if (!node)
        if (SklNodeData* data = instance->FindNodeData(name)) node = data->mNode.Get();
      if (node) look = node->GetGlobalTransform();
    }
  }
  // The offset is turned by the target's rotation before it is added, so it follows the target's
  // facing.
  const Vector3 point = look.mTrans + look.mRot.Rotate(mTargetOffset);
  const Vector3 direction = DirectionInRestFrame(*hostNode, mRestRotation, point);
  return Transform(ComputeAimRotation(direction), translation);
}

// Yaw is the angle between the direction's horizontal part and +z, signed by x; pitch is asin of y
// over the length. For example d=(1,0,1) gives c=0.7071, yaw 45 and pitch 0; a constraint of
// [-30,30] then clamps yaw to 30.
Quaternion Procedural_LookAt::ComputeAimRotation(const Vector3& d) const {
  const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
  // When both x and z are 0, c is NaN and yaw is left out of the constraints below.
  float c = d.z / horizontal;
  // Keeps rounding above 1 from making acos return NaN.
  if (c > 1.0f) c = 1.0f;
  const float sign = d.x > 0.0f ? 1.0f : (d.x < 0.0f ? -1.0f : 0.0f);
  const float yaw = sign * std::acos(c) * kDegreesPerRadian;
  const float pitch = std::asin(d.y / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)) * kDegreesPerRadian;

  AngleChoice yawChoice, pitchChoice;
  int32_t chosen = -1;
  for (int32_t i = 0; i < mLookConstraints.size(); ++i) {
    // A forced index restricts the loop to that one constraint; -1 considers them all.
    if (mForcedConstraintIndex != -1 && i != mForcedConstraintIndex) continue;
    const Constraint& k = mLookConstraints[i];
    // chosen ends as the last constraint whose yaw or pitch offer succeeded.
    if (!std::isnan(c) && yawChoice.Offer(yaw, k.mMinLeftRight, k.mMaxLeftRight)) chosen = i;
    if (pitchChoice.Offer(pitch, k.mMinUp, k.mMaxUp)) chosen = i;
  }
  float yawResult = yawChoice.mResult, pitchResult = pitchChoice.mResult;
  // With no constraints, or only degenerate ones, both angles stay 0 and the result is identity.
  if (chosen >= 0) {
    yawResult += mLookConstraints[chosen].mLeftRightFixedOffsset;
    pitchResult += mLookConstraints[chosen].mUpDownFixedOffsset;
  }
  Quaternion rotation;
  // Pitch is negated, so a target above the node (positive y) gives a negative first Euler angle.
  rotation.SetEuler(-pitchResult * kRadiansPerDegree, yawResult * kRadiansPerDegree, 0.0f);
  return rotation;
}

// ---- Procedural_Eyes_Value

MetaClassDescription* Procedural_Eyes_Value::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<Procedural_LookAt_Value>();
}

// Only the rotation is written; the result's translation is left as it was, and its contribution
// is 0.
void Procedural_Eyes_Value::ComputeValue(void* out, float, const float* contribution) {
  auto* result = static_cast<ComputedValue<Transform>*>(out);
  if (!result) return;
  result->mValue.mRot = mpOwner ? mpOwner->ComputeEyeRotation() : Quaternion();
  result->mTranslationContribution = 0.0f;
  const float k = contribution ? contribution[0] : 1.0f;
  // Following values scale the input weight down while it is small: k=0.05 gives 0.05 × 0.5 =
  // 0.025, and any k of 0.1 or more passes unchanged. The third value uses k × mFixedWeight.
  result->mRotationContribution = mbFollowContribution ? k * std::min(10.0f * k, 1.0f) : k * mFixedWeight;
}

// ---- ProceduralEyes

MetaClassDescription* ProceduralEyes::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<ProceduralEyes>();
}

void ProceduralEyes::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetBaseOnlyMembers<Animation>(d, sMembers, "Baseclass_Animation");
  // Nothing is stored: the three values are the constructor's. Operation 3
  // is installed with the look-at's (RegisterProceduralChoreOperations).
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_AnswerDone},
                         {eMetaOperation_GetLength, Animation::MetaOperation_GetLength},
                         {eMetaOperation_SetupChoreResource, MetaOperation_AnswerDone}});
}

// Two following values and one fixed-weight value; the third's weight is set later by BindToAgent.
ProceduralEyes::ProceduralEyes() {
  mLength = 1.0f;
  for (bool follow : {true, true, false}) {
    auto* value = new Procedural_Eyes_Value(follow);
    value->mpOwner = this;
    mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  }
}

ProceduralEyes::ProceduralEyes(const ProceduralEyes& other)
    : Animation(other),
      mpHostAgent(other.mpHostAgent),
      mThirdValueWeight(other.mThirdValueWeight),
      mYawLimit(other.mYawLimit),
      mUpLimit(other.mUpLimit),
      mDownLimit(other.mDownLimit) {
  // Any eyes value found after the base copy is re-pointed at the copy.
  for (int32_t i = 0; i < mValues.size(); ++i)
    if (Procedural_Eyes_Value* value = GetValue(i)) value->mpOwner = this;
}

Procedural_Eyes_Value* ProceduralEyes::GetValue(int32_t i) const {
  // Null when the index is out of range or the entry is not an eyes value.
  return i >= 0 && i < mValues.size() ? dynamic_cast<Procedural_Eyes_Value*>(mValues[i].Get()) : nullptr;
}

// Only the host and the third value's weight are set; no property callbacks are registered.
void ProceduralEyes::BindToAgent(Agent* agent) {
  mpHostAgent = agent;
  if (Procedural_Eyes_Value* third = GetValue(2)) third->mFixedWeight = mThirdValueWeight;
}

Quaternion ProceduralEyes::ComputeEyeRotation() {
  Agent* host = mpHostAgent.Get();
  if (!host) return Quaternion();
  // With no visible scene, the target stays the zero vector.
  Vector3 target;
  if (Scene::GetFirstVisibleScene()) {
    // A visible scene without a view camera leaves nothing to look at.
    Agent* camera = ViewCameraAgent();
    Node* cameraNode = camera ? camera->GetNode() : nullptr;
    if (!cameraNode) return Quaternion();
    target = cameraNode->GetGlobalTransform().mTrans;
  }
  // The joint is named by the second value; unnamed values name none.
  Procedural_Eyes_Value* second = GetValue(1);
  SkeletonInstance* instance = SkeletonInstance::FromAgent(host);
  if (!second || second->mName == Symbol() || !instance) return Quaternion();
  SklNodeData* joint = instance->FindNodeData(second->mName);
  if (!joint || !joint->mNode) return Quaternion();
  // The joint is measured with its local rotation at identity.
  return ComputeAimRotation(DirectionInRestFrame(*joint->mNode, Quaternion(), target));
}

// The limits are in radians and are compared directly with acos and asin. For example d=(0,1,1)
// gives c=1, so yaw is 0, and pitch asin(0.7071)=0.785, which an up limit of 0.5 clamps to 0.5.
Quaternion ProceduralEyes::ComputeAimRotation(const Vector3& d) const {
  const float c = d.z / std::sqrt(d.x * d.x + d.z * d.z);
  float yaw = 0.0f;
  // A c of 1 or more, or NaN when x and z are 0, leaves yaw at 0.
  if (c < 1.0f) {
    yaw = std::acos(c);
    // The magnitude is clamped first and the sign applied after, so the limit holds on both sides.
    if (!(yaw < mYawLimit)) yaw = mYawLimit;
    if (d.x < 0.0f) yaw = -yaw;
  }
  float pitch = std::asin(d.y / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
  // A zero direction has no pitch: nothing to turn toward.
  if (std::isnan(pitch)) return Quaternion();
  // Pitch is held to the range from -mDownLimit to mUpLimit.
  if (pitch < -mDownLimit) pitch = -mDownLimit;
  if (pitch > mUpLimit) pitch = mUpLimit;
  Quaternion rotation;
  rotation.SetEuler(-pitch, yaw, 0.0f);
  return rotation;
}
