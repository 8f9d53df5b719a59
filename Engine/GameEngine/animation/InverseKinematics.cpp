/*
 * Implements two IK post-processors for an agent's skeleton instance. One aims a chain at a
 * joint's pose taken from a target animation; the other aims it at another agent's node. Binding
 * runs BeginBind, which resets the object, unhooks the old instance and key callbacks, and takes
 * the new instance, controller and agent properties. It then runs the kind's Bind, which registers
 * and fires key callbacks, then builds one joint value per chain joint and the IK chain. Each
 * pass, BeginIKPass refreshes the target and resets the chain after a loop. ReadSolvedJoints
 * copies solved joints into the values at full weight; ClearWeights sets them back to zero.
 */
#include "animation/InverseKinematics.h"

#include "animation/IKSkeleton.h"
#include "animation/SkeletonInstance.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

namespace {

const Symbol kKeyTargetNode("Target Node");
const Symbol kKeyChainLength("Chain Length");
const Symbol kKeyMatchRotation("Match Rotation");
const Symbol kKeyAttachAgent("Attach Agent");
const Symbol kKeyAttachNode("Attach Node");
const Symbol kDefault("default");

template <class Owner, class T>
void AddKeyCallback(PropertySet* props, const Symbol& key, Owner* owner, void (Owner::*setter)(T)) {
  // Each callback is a Method1 holding the owner through Ptr; Detach and BeginBind remove them all
  // by owner.
  props->AddKeyCallback(key, new Method1<Owner, T, Ptr<Owner>>(owner, setter));
}

// The chain's joint values, each named after its joint (owner's values are
// all of this class).
template <class F>
void ForEachJointValue(Animation& animation, F&& f) {
  // Null entries are skipped; every other entry is treated as an IKAnimatedValue.
  for (Ptr<AnimationValueInterfaceBase>& value : animation.mValues)
    if (value) f(*static_cast<IKAnimatedValue*>(value.Get()));
}

// rotation a·b, translation a.t + a.r(b.t).
Transform Compose(const Transform& a, const Transform& b) {
  // For example, a at (1,0,0) with no rotation, composed with b at (0,1,0), gives (1,1,0).
  return Transform(a.mRot * b.mRot, a.mTrans + a.mRot.Rotate(b.mTrans));
}

// Walks the joints from the named one toward the skeleton's root: each
// joint's node data until a node without a parent or a parent that is not
// a joint.
template <class F>
void WalkJointsUp(SkeletonInstance* instance, const Symbol& first, F&& f) {
  SklNodeData* data = instance->FindNodeData(first);
  // i counts from 0 at the named joint, so Bind can tell the first mChainLength joints apart from
  // those above them.
  for (int i = 0; data; ++i) {
    Node* node = data->mNode.Get();
    if (!node) return;
    f(*data, *node, i);
    Node* parent = node->GetParent();
    // The walk stops at a parent that has no node data, as well as at a node that has no parent.
    data = parent ? instance->FindNodeData(parent->mName) : nullptr;
  }
}

IKAnimatedValue* NewJointValue(InverseKinematicsBase* owner, const Symbol& joint) {
  auto* value = new IKAnimatedValue(owner);
  value->SetValueKind(kKindTransform);
  value->mFlags |= AnimationValueInterfaceBase::kFlagNoCollectNames;
  value->mName = joint;
  return value;
}

// The keys both kinds share, with their template defaults.
void SetSharedDefaults(PropertySet& set) {
  // Both templates default the target node to "root" and the chain length to 1.
  const Symbol root("root");
  const int one = 1;
  set.SetKeyValue(kKeyTargetNode, &root, true);
  set.SetKeyValue(kKeyChainLength, &one, true);
}

} // namespace

bool InverseKinematics::WriteModuleTemplate() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& set) {
    SetSharedDefaults(set);
    const bool no = false;
    set.SetKeyValue(kKeyMatchRotation, &no, true);
  });
}

bool InverseKinematicsAttach::WriteModuleTemplate() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& set) {
    SetSharedDefaults(set);
    set.SetKeyValue(kKeyAttachAgent, &kDefault, true);
    set.SetKeyValue(kKeyAttachNode, &kDefault, true);
  });
}

IKSkeleton* CreateInverseKinematicsSkeleton() { return IKSkeleton_OpenTissue::Create(); }

// ---- IKAnimatedValue

void IKAnimatedValue::ComputeValue(void* out, float, const float* contribution) {
  // A value that has not yet received a solved pose, meaning its weight is zero, asks its instance
  // for an IK solve. What it returns this time still carries zero weight.
  if (mWeight == 0.0f && mpOwner && mpOwner->mpSkeletonInstance) mpOwner->mpSkeletonInstance->mbIKSolveRequested = true;
  auto* result = static_cast<ComputedValue<Transform>*>(out);
  // The caller's first contribution scales the weight: a contribution of 0.5 with weight 1 gives
  // both contributions 0.5 and an additive pass-through of 0.
  const float k = contribution ? contribution[0] : 1.0f;
  result->mValue = mSolved;
  result->mTranslationContribution = k * mWeight;
  result->mRotationContribution = k * mWeight;
  result->mAdditivePassThrough = 1.0f - mWeight;
}

// ---- InverseKinematicsBase

InverseKinematicsBase::InverseKinematicsBase(const InverseKinematicsBase& other)
    : mAnimation(other.mAnimation),
      mpSkeletonInstance(other.mpSkeletonInstance),
      mpController(other.mpController),
      mpAgentProps(other.mpAgentProps),
      mLastTime(other.mLastTime) {
  // Each joint value in this copy's animation is pointed at this object.
  ForEachJointValue(mAnimation, [this](IKAnimatedValue& v) { v.mpOwner = this; });
}

InverseKinematicsBase::~InverseKinematicsBase() {
  // Only a listed object may reach its instance: a copy's instance may be
  // gone, and the copy must not unbind the object it was copied from.
  if (SkeletonInstance* instance = mbListed ? mpSkeletonInstance : nullptr) {
    if (PlaybackController* controller = mpController.Get()) instance->OnPostProcessorControllerDone(*controller);
    instance->RemovePostProcessor(this);
  }
  // Reset runs first, so the joint values and the chain are released before the instance and
  // properties are dropped.
  Reset();
  Detach();
}

void InverseKinematicsBase::Reset() {
  mAnimation.ReleaseValues();
  // Deleting the chain runs its own destructor; the solver-backed chain leaves its skeleton's list
  // there.
  delete mpChain;
  mpChain = nullptr;
}

void InverseKinematicsBase::Detach() {
  ClearChainEntries();
  if (PropertySet* props = mpAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  mpAgentProps = Handle<PropertySet>();
  mpSkeletonInstance = nullptr;
  mpController = nullptr;
}

bool InverseKinematicsBase::BeginBind(Agent* agent, PlaybackController* controller) {
  // The old joint values and chain go before any new ones are built.
  Reset();
  // A second bind replaces the first: out of the old instance's list (a
  // second link would break it) and its key callbacks gone.
  if (mbListed && mpSkeletonInstance) mpSkeletonInstance->RemovePostProcessor(this);
  if (PropertySet* props = mpAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  SkeletonInstance* instance = agent ? SkeletonInstance::FromAgent(agent) : nullptr;
  if (!instance) return false;
  mpSkeletonInstance = instance;
  mpController = controller;
  mpAgentProps = agent->GetAgentProps();
  // Callbacks this object already had on the new agent's properties are removed, so Bind does not
  // register them twice.
  if (PropertySet* props = mpAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  Bind();
  return true;
}

void InverseKinematicsBase::JoinSkeletonInstance() {
  if (mpSkeletonInstance) mpSkeletonInstance->AddPostProcessor(this);
}

void InverseKinematicsBase::MarkJoints() {
  if (!mpSkeletonInstance) return;
  ForEachJointValue(mAnimation, [this](IKAnimatedValue& v) {
    if (SklNodeData* d = mpSkeletonInstance->FindNodeData(v.mName)) d->mNodeFlags |= SklNodeData::kSklNodeProcedural;
  });
}

void InverseKinematicsBase::BeginIKPass() {
  if (!mpChain) return;
  UpdateTarget();
  const float now = mpController ? mpController->GetTime() : 0.0f;
  // The controller went back (a loop): the chain starts again from the
  // animated pose.
  if (mLastTime > now) mpChain->Reset();
  mLastTime = now;
}

void InverseKinematicsBase::ReadSolvedJoints() {
  IKSkeleton* skeleton = mpSkeletonInstance ? mpSkeletonInstance->mpIKSkeleton : nullptr;
  if (!mpChain || !skeleton) return;
  ForEachJointValue(mAnimation, [&](IKAnimatedValue& v) {
    Transform solved;
    if (!skeleton->GetJointTransform(v.mName, solved)) return;
    if (SklNodeData* d = mpSkeletonInstance->FindNodeData(v.mName)) {
      // The node's homogenous transform is undone: each axis is divided by its scale, then rotated
      // by the conjugate rotation. This reverses UpdateTarget's step. With scale (2,2,2) and
      // identity rotation, a solved (4,0,0) becomes (2,0,0).
      const Vector3& s = d->mHomogenousScale;
      solved.mTrans = Vector3(solved.mTrans.x / s.x, solved.mTrans.y / s.y, solved.mTrans.z / s.z);
      solved.mTrans = d->mHomogenousRot.Conjugate().Rotate(solved.mTrans);
    }
    v.mSolved = solved;
    // A joint the IK skeleton cannot report keeps its previous pose and weight.
    v.mWeight = 1.0f;
  });
}

void InverseKinematicsBase::ClearWeights() {
  ForEachJointValue(mAnimation, [](IKAnimatedValue& v) { v.mWeight = 0.0f; });
}

// ---- InverseKinematics

InverseKinematics::InverseKinematics(const InverseKinematics& other)
    : InverseKinematicsBase(other),
      mhTargetAnimation(other.mhTargetAnimation),
      mIKTargetNode(other.mIKTargetNode),
      mChainLength(other.mChainLength),
      mbMatchRotation(other.mbMatchRotation) {}

InverseKinematics::~InverseKinematics() {
  // The chain entries point at the target animation's values, so they go before its lock is
  // dropped.
  ClearChainEntries();
  mhTargetAnimation = HandleLock<Animation>();
}

void InverseKinematics::Bind() {
  if (PropertySet* props = mpAgentProps.GetObject()) {
    AddKeyCallback(props, kKeyTargetNode, this, &InverseKinematics::SetTargetNode);
    AddKeyCallback(props, kKeyChainLength, this, &InverseKinematics::SetChainLength);
    AddKeyCallback(props, kKeyMatchRotation, this, &InverseKinematics::SetMatchRotation);
    // Firing the callbacks now applies the agent's current key values before the chain is built
    // from them.
    props->CallAllCallbacks(this);
  }
  ClearChainEntries();
  Animation* target = mhTargetAnimation.GetObject();
  SkeletonInstance* instance = mpSkeletonInstance;
  if (!target || !instance) return;
  Skeleton* skeleton = instance->GetSkeleton();
  // Chain entries cover every joint the walk reaches, but only the first mChainLength joints get
  // joint values. With length 2 from a hand, the hand and the next joint up get values, and every
  // joint above still adds an entry.
  WalkJointsUp(instance, mIKTargetNode, [&](SklNodeData& data, Node& node, int i) {
    ChainEntry entry;
    // The value may be null; the joint then contributes its rest transform, or a default Transform
    // when it is not in the skeleton.
    entry.mpValue = target->FindAnimatedValue(node.mName, GetMetaClassDescription<Transform>(), kKindTransform);
    entry.mpNodeData = &data;
    const int32_t index = skeleton ? skeleton->FindEntryIndex(node.mName) : -1;
    if (index >= 0) {
      const Skeleton::Entry& e = skeleton->mEntries[index];
      entry.mRestXform = Transform(e.mLocalQuat, e.mLocalPos);
    }
    mChainEntries.push_back(entry);
    if (i < mChainLength) mAnimation.mValues.Append(Ptr<AnimationValueInterfaceBase>(NewJointValue(this, node.mName)));
  });
  if (IKSkeleton* ik = instance->GetIKSkeleton())
    mpChain = ik->CreateChain(mIKTargetNode, mChainLength, mbMatchRotation);
}

void InverseKinematics::UpdateTarget() {
  if (!mpChain) return;
  const float time = mpController ? mpController->GetTime() : 0.0f;
  Transform acc;
  // Entries are stored end joint first, so the reverse walk composes from the topmost joint down:
  // acc = top·…·end, the end joint's pose in the frame above the walk's top.
  for (auto it = mChainEntries.rbegin(); it != mChainEntries.rend(); ++it) {
    const ChainEntry& e = *it;
    Transform local = e.mRestXform;
    if (e.mpValue) {
      ComputedValue<Transform> r;
      const float one = 1.0f;
      e.mpValue->ComputeValue(&r, time, &one);
      // The plain and additive parts are combined: rotation is value·additive, and translation is
      // the value's translation plus the additive translation turned by the value's rotation.
      local = Transform(r.mValue.mRot * r.mAdditiveValue.mRot,
                        r.mValue.mTrans + r.mValue.mRot.Rotate(r.mAdditiveValue.mTrans));
      if (const SklNodeData* d = e.mpNodeData) {
        const Vector3& s = d->mHomogenousScale;
        // Scale is applied per axis, then the node's homogenous rotation; ReadSolvedJoints undoes
        // this in reverse order.
        local.mTrans =
            d->mHomogenousRot.Rotate(Vector3(local.mTrans.x * s.x, local.mTrans.y * s.y, local.mTrans.z * s.z));
      }
    }
    acc = Compose(acc, local);
  }
  mpChain->SetTarget(acc);
}

int InverseKinematics::MetaOperation_GetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
  // A null userData is answered done with nothing written.
  if (!userData) return eMetaOpDone;
  Animation* target = static_cast<InverseKinematics*>(object)->mhTargetAnimation.GetObject();
  *static_cast<float*>(userData) = target ? target->mLength : 1.0f;
  return eMetaOpDone;
}

// ---- InverseKinematicsAttach

InverseKinematicsAttach::InverseKinematicsAttach(const InverseKinematicsAttach& other)
    : InverseKinematicsBase(other),
      mIKTargetNode(other.mIKTargetNode),
      mAttachAgent(other.mAttachAgent),
      mAttachNode(other.mAttachNode),
      mChainLength(other.mChainLength) {}

void InverseKinematicsAttach::Bind() {
  if (PropertySet* props = mpAgentProps.GetObject()) {
    AddKeyCallback(props, kKeyTargetNode, this, &InverseKinematicsAttach::SetTargetNode);
    AddKeyCallback(props, kKeyChainLength, this, &InverseKinematicsAttach::SetChainLength);
    AddKeyCallback(props, kKeyAttachAgent, this, &InverseKinematicsAttach::SetAttachAgent);
    AddKeyCallback(props, kKeyAttachNode, this, &InverseKinematicsAttach::SetAttachNode);
    props->CallAllCallbacks(this);
  }
  SkeletonInstance* instance = mpSkeletonInstance;
  if (!instance) return;
  WalkJointsUp(instance, mIKTargetNode, [&](SklNodeData&, Node& node, int i) {
    if (i < mChainLength) mAnimation.mValues.Append(Ptr<AnimationValueInterfaceBase>(NewJointValue(this, node.mName)));
  });
  // The attach chain never matches rotation.
  if (IKSkeleton* ik = instance->GetIKSkeleton()) mpChain = ik->CreateChain(mIKTargetNode, mChainLength, false);
}

void InverseKinematicsAttach::UpdateTarget() {
  if (!mpChain) return;
  Agent* own = mpSkeletonInstance ? mpSkeletonInstance->mpAgent.Get() : nullptr;
  // "default" means the agent that owns this instance, but only while an instance is bound.
  // Without one, an agent literally named "default" is looked up.
  Agent* attach = mAttachAgent == kDefault && mpSkeletonInstance ? own : Agent::FindAgent(mAttachAgent);
  if (!attach) return;
  Node* target = mAttachNode == kDefault ? attach->GetNode() : attach->FindNode(mAttachNode);
  Node* root = own ? own->GetNode() : nullptr;
  if (!target || !root) return;
  const Transform r = root->GetGlobalTransform();
  const Transform t = target->GetGlobalTransform();
  const Quaternion inverse = r.mRot.Conjugate();
  // The target is expressed in the root node's frame: rotation conj(r)·t and translation
  // conj(r)·(t − r). With the root at (1,0,0) and no rotation, a target at (3,0,0) becomes
  // (2,0,0).
  mpChain->SetTarget(Transform(inverse * t.mRot, inverse.Rotate(t.mTrans - r.mTrans)));
}
