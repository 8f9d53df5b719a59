/*
 * Builds and drives the per-agent instance of a skeleton. Create makes a root node plus one node
 * per entry, each paired with an SklNodeData that holds the rest transform, homogeneous scale and
 * rotation, and the current animated transform. AddAnimatedValue fixes each node's plain or
 * homogenized mode, then hands the value to one whole-pose mixer or to a per-name extra node's own
 * mixer. UpdatePose runs once per frame: ComputePose blends the mixers' results through
 * SklNodeData::Blend and WriteNode into the nodes. With an IK skeleton, the listed post-processors
 * then solve and a second pass rewrites the procedural joints. ComputeSkinningTransforms finally
 * expresses every joint relative to the agent and its rest pose.
 */
#include "animation/SkeletonInstance.h"

#include "animation/AnimationTypes.h"
#include "animation/InverseKinematics.h"
#include "animation/SkeletonPoseMixer.h"
#include "animation/values/AnimatedValue.h"
#include "core/ConsoleHook.h"
#include "core/Matrix4.h"
#include "core/Set.h"
#include "core/TempBuffer.h"
#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaBuilder.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/SceneHooks.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Property key names; the first is also the name given to each instance's root node.
const Symbol kKeySkeletonInstance("Skeleton Instance");
const Symbol kKeySkeletonFile("Skeleton File");

using PostProcessorDone = Method1<SkeletonInstance, PlaybackController>;

// Component-wise helpers that move translations into and out of a node's homogeneous space.
Vector3 DivideBy(const Vector3& v, const Vector3& s) { return Vector3(v.x / s.x, v.y / s.y, v.z / s.z); }
Vector3 MultiplyBy(const Vector3& v, const Vector3& s) { return Vector3(v.x * s.x, v.y * s.y, v.z * s.z); }

// The homogeneous scale and rotation an entry gives its joint.
void TakeHomogenousData(SklNodeData& data, const Skeleton::Entry& e) {
  // A bone at or below 1e-6 long, such as a joint at its parent's origin, gets unit scale and
  // identity rotation, so translations are not divided by zero later.
  if (e.mBoneLength > 1e-6f) {
    data.mHomogenousScale = Vector3(e.mBoneLength, e.mBoneLength, e.mBoneLength);
    data.mHomogenousRot = e.mHomogenousRot;
  } else {
    data.mHomogenousScale = Vector3::One;
    data.mHomogenousRot = Quaternion();
  }
}

void* NewInstance() { return new SkeletonInstance(); }
void DeleteInstance(void* object) { delete static_cast<SkeletonInstance*>(object); }
void ConstructInstance(void* memory) { new (memory) SkeletonInstance(); }
void DestroyInstance(void* object) { static_cast<SkeletonInstance*>(object)->~SkeletonInstance(); }

} // namespace

// ---- SklNodeData

void SklNodeData::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mNode", int32_t(offsetof(SklNodeData, mNode)), GetMetaClassDescription<Ptr<PtrBase>>}});
}

// The instance and entry arguments are unused; new data starts out blending from its current
// rotation.
SklNodeData::SklNodeData(Node* node, SkeletonInstance*, const Skeleton::Entry*)
    : mNode(node), mNodeFlags(kSklNodeBlendFromCurrent) {}

// mCurrentXform is left at its default here; Create sets it only after the data has been appended.
SklNodeData::SklNodeData(const SklNodeData& other)
    : mNode(other.mNode),
      mSkeletonRestXform(other.mSkeletonRestXform),
      mHomogenousScale(other.mHomogenousScale),
      mHomogenousRot(other.mHomogenousRot),
      mNodeFlags(other.mNodeFlags) {}

SklNodeData& SklNodeData::operator=(const SklNodeData& other) {
  mNode = other.mNode;
  mCurrentXform = other.mCurrentXform;
  mSkeletonRestXform = other.mSkeletonRestXform;
  mHomogenousScale = other.mHomogenousScale;
  mHomogenousRot = other.mHomogenousRot;
  mNodeFlags = other.mNodeFlags;
  return *this;
}

SklNodeData::~SklNodeData() = default;

// The mode is chosen once. The first call sets Plain or Homogenized, and later calls succeed only
// when they ask for the same mode. The node's current local position is converted into the
// animation space, so blending from current starts where the node already is.
bool SklNodeData::SetHomogenous(bool homogenized, const Vector3& animTranslationScale) {
  if (mNodeFlags & (kSklNodePlain | kSklNodeHomogenized)) {
    if (bool(mNodeFlags & kSklNodeHomogenized) == homogenized) return true;
    ConsoleHookPrint(2, nullptr, "Can't mix homogenized and non-homogonized animation data!\n");
    return false;
  }
  Node* node = mNode.Get();
  const Quaternion r = node ? node->mLocalQuat : Quaternion();
  const Vector3 p = node ? node->mLocalPos : Vector3();
  Vector3 local;
  if (homogenized) {
    mNodeFlags |= kSklNodeHomogenized;
    // Extra nodes start without a scale: they take animated translations
    // unscaled, on the way in and on the way out.
    if (mHomogenousScale == Vector3()) mHomogenousScale = Vector3::One;
    // This is the inverse of WriteNode. With bone length 2, identity rotation and p = (0, 4, 0),
    // local becomes (0, 2, 0), and WriteNode turns it back into (0, 4, 0).
    local = mHomogenousRot.Conjugate().Rotate(DivideBy(p, mHomogenousScale));
  } else {
    mNodeFlags |= kSklNodePlain;
    Vector3 scale = animTranslationScale;
    // A zero component would divide by zero: it counts as 1.
    for (int c = 0; c < 3; ++c)
      if (scale[c] == 0.0f) scale[c] = 1.0f;
    // Plain data keeps the animation translation scale with an identity rotation, so WriteNode
    // simply multiplies by it again.
    mHomogenousScale = scale;
    mHomogenousRot = Quaternion();
    local = DivideBy(p, scale);
  }
  mCurrentXform = Transform(r, local);
  return true;
}

// a weights the translation, b the rotation. With current (0, 0, 0), value (2, 0, 0) and a = 0.25,
// out is (0.5, 0, 0). False only on the post-processor pass for non-procedural joints, which keep
// what the first pass wrote.
bool SklNodeData::Blend(const Transform& value, float a, float b, bool postProcessorPass, Transform& out) {
  const bool procedural = mNodeFlags & kSklNodeProcedural;
  if (postProcessorPass && !procedural) return false;
  const Vector3& c = mCurrentXform.mTrans;
  out.mTrans = c + (value.mTrans - c) * a;
  // Compared in double, as the threshold always was: 0.999999 still blends.
  if (double(b) > double(0.999999f)) {
    out.mRot = value.mRot; // a level of several poses arrives unnormalised and stays so
  } else {
    // Without kSklNodeBlendFromCurrent, the rotation blends from the identity instead of the last
    // result.
    const Quaternion from = (mNodeFlags & kSklNodeBlendFromCurrent) ? mCurrentXform.mRot : Quaternion();
    Quaternion::Nlerp(out.mRot, from, value.mRot, b);
  }
  // A procedural joint's first pass writes its node but keeps mCurrentXform, so the post-processor
  // pass blends from the same start; only the result of that second pass is kept.
  if (postProcessorPass || !procedural) mCurrentXform = out;
  return true;
}

void SklNodeData::WriteNode(const Quaternion& rotation, const Vector3& position) {
  Node* node = mNode.Get();
  if (!node) return;
  node->mLocalQuat = rotation;
  // Back from animation space to node space: scale first, then rotate.
  node->mLocalPos = mHomogenousRot.Rotate(MultiplyBy(position, mHomogenousScale));
  if (node->IsGlobalTransformValid()) node->InvalidateGlobalTransform();
}

void SklNodeData::ApplyTransform(const Transform& value, float a, float b, bool postProcessorPass) {
  Transform t;
  if (Blend(value, a, b, postProcessorPass, t)) WriteNode(t.mRot, t.mTrans);
}

void SklNodeData::ApplyTransformAdditive(const Transform& value, const Transform& additive, float a, float b,
                                         bool postProcessorPass) {
  Transform t;
  if (!Blend(value, a, b, postProcessorPass, t)) return;
  // The additive part is layered on the blended result: its rotation is composed after, and its
  // translation is turned by the blended rotation.
  WriteNode(t.mRot * additive.mRot, t.mTrans + t.mRot.Rotate(additive.mTrans));
}

// ---- the instance

SkeletonInstance::ExtraNode::~ExtraNode() { delete mpMixer; }

void SkeletonInstance::InitMetaClassDescription(MetaClassDescription& d) {
  // Copying an instance would share its owned nodes and mixers: no copy.
  static constexpr MetaClassFunctionTable kFunctions{&NewInstance, &DeleteInstance,  &ConstructInstance,
                                                     nullptr,      &DestroyInstance, nullptr};
  d.mpFunctions = &kFunctions;
  // mpAgent is described through the generic pointer type rather than its own.
  static constinit MetaMemberDescription sMembers[3]{};
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mpAgent", int32_t(offsetof(SkeletonInstance, mpAgent)), GetMetaClassDescription<Ptr<PtrBase>>},
       META_MEMBER(SkeletonInstance, mhSkeleton), META_MEMBER(SkeletonInstance, mNodes)});
}

SkeletonInstance* Skeleton::CreateInstance(const Ptr<Agent>& agent, Node* parent, const Handle<Skeleton>& handle) {
  return SkeletonInstance::Create(*this, agent, parent, handle);
}

SkeletonInstance* SkeletonInstance::Create(Skeleton& skeleton, const Ptr<Agent>& agent, Node* parent,
                                           const Handle<Skeleton>& handle) {
  auto* instance = new SkeletonInstance();
  instance->mpAgent = agent;
  instance->mhSkeleton.SetObject(handle.GetHandleObjectInfo());
  if (agent) {
    // Each callback on the agent's property set is called once with the new instance, before any
    // joint node exists.
    if (PropertySet* props = agent->GetAgentProps().GetObject()) props->CallAllCallbacks(instance);
  }
  Agent* owner = parent ? parent->GetAgent() : nullptr;
  Ptr<Node> root = Node::Create();
  instance->mpSkeletonNode = root;
  root->mName = kKeySkeletonInstance;
  // The root and every joint node take the parent node's agent, or none without a parent.
  root->SetAgent(owner);
  if (parent) root->AttachTo(parent, false);

  const int32_t n = skeleton.mEntries.size();
  // Grows capacity by the entry count, so the appends below do not grow the array again.
  instance->mNodes.GrowTo(instance->mNodes.mCapacity + n);
  // Every joint node exists before any is attached: a file may list a child
  // before its parent.
  for (int32_t i = 0; i < n; ++i) {
    Ptr<Node> node = Node::Create();
    node->SetAgent(owner);
    instance->mNodes.Append(SklNodeData(node.Get(), instance, &skeleton.mEntries[i]));
  }
  for (int32_t i = 0; i < n; ++i) {
    const Skeleton::Entry& e = skeleton.mEntries[i];
    SklNodeData& data = instance->mNodes[i];
    Node* node = data.mNode.Get();
    node->mName = e.mJointName;
    node->SetLocalPosition(e.mLocalPos);
    node->SetLocalQuaternion(e.mLocalQuat);
    data.mSkeletonRestXform = e.mRestXform;
    TakeHomogenousData(data, e);
    // The current transform starts at the rest local pose in homogeneous space, the same
    // conversion SetHomogenous applies.
    data.mCurrentXform =
        Transform(e.mLocalQuat, data.mHomogenousRot.Conjugate().Rotate(DivideBy(e.mLocalPos, data.mHomogenousScale)));
    const int32_t p = skeleton.GetUsableParentIndex(i);
    // Roots, out-of-range parents and joints on cycles hang under the instance's root node.
    node->AttachTo(p < 0 ? root.Get() : instance->mNodes[p].mNode.Get(), false);
  }
  // Stored on the parent node under the empty symbol, the same slot FromAgent reads; without an
  // agent or a parent nothing stores it.
  if (agent && parent) parent->AddObjData(instance, Symbol());
  return instance;
}

// Module hook: each missing piece (module, property set, "Skeleton File" key, skeleton, agent
// node) returns without an instance.
void SkeletonInstance::SetupSkeletonModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  PropertySet* props = agent->GetAgentProps().GetObject();
  if (!props) return;
  Handle<Skeleton> handle;
  if (!props->GetKeyValue(kKeySkeletonFile, handle, 1)) return;
  Skeleton* skeleton = handle.GetObject();
  if (!skeleton || !agent->GetNode()) return;
  // Above 512 entries the pose mixer's unit weights cannot address every bone, so the instance is
  // refused with a warning.
  if (skeleton->mEntries.size() > Skeleton::kMaxEntries) {
    ConsoleHookPrint(0, nullptr,
                     (String("Warning, skeleton ") + handle.GetObjectName() + " has more than 512 joints\n").c_str());
    return;
  }
  // Computed before creation, because Create copies each entry's rest transform and homogeneous
  // data into its node data.
  skeleton->ComputeHomogenousInfo();
  skeleton->CreateInstance(agent, agent->GetNode(), handle);
}

SkeletonInstance* SkeletonInstance::FromAgent(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
}

// The skinning rows' views of instances (SkeletonRenderView.cpp).
void InstallSkeletonRenderHooks();

void SkeletonInstance::RegisterSceneHooks() {
  AgentModules::RegisterHook(AgentModules::eRowSkeleton, &SetupSkeletonModule);
  InstallSkeletonRenderHooks();
  SceneHooks& hooks = Scene::Hooks();
  // The skeleton must list the joint name; the node is then found by node name, which Create
  // copied from the joint name.
  hooks.mFindSkeletonJoint = [](Agent& agent, Symbol name) -> Node* {
    SkeletonInstance* instance = FromAgent(&agent);
    Skeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
    if (!skeleton || skeleton->FindEntryIndex(name) < 0) return nullptr;
    SklNodeData* data = instance->FindNodeData(name);
    return data ? data->mNode.Get() : nullptr;
  };
  hooks.mResetSkeletonHomogenousInfo = [](Agent& agent, const Handle<Skeleton>& handle) {
    if (SkeletonInstance* instance = FromAgent(&agent)) instance->ResetHomogenousInfo(handle);
  };
}

// Teardown order: extra nodes (each deleting its mixer), then the pose mixer, then this instance's
// property callbacks. Then come the post-processors, each taking its completion callback off while
// it is the last on its controller, and finally the IK skeleton.
SkeletonInstance::~SkeletonInstance() {
  while (ExtraNode* e = mpExtraHead) {
    Unlink(e);
    delete e;
  }
  delete mpPoseMixer;
  mpPoseMixer = nullptr;
  if (Agent* agent = mpAgent.Get()) {
    if (PropertySet* props = agent->GetAgentProps().GetObject()) props->RemoveAllCallbacks(this);
  }
  while (InverseKinematicsBase* p = mpPostProcessorHead) DropPostProcessor(p);
  delete mpIKSkeleton;
  mpIKSkeleton = nullptr;
  mNodes.Clear();
  mhSkeleton.SetObject(nullptr);
  mpSkeletonNode.Clear();
  mpAgent.Clear();
}

// The skeleton's origin in world space: the "root" joint's world transform times the inverse of
// its rest transform. With rest (0, 1, 0), world (5, 1, 0) and identity rotations, out is (5, 0,
// 0).
bool SkeletonInstance::GetRootPlacement(Transform& out) {
  SklNodeData* root = FindNodeData(Symbol("root"));
  Node* node = root ? root->mNode.Get() : nullptr;
  if (!node) return false;
  const Transform world = node->GetGlobalTransform();
  const Quaternion inverseRot = root->mSkeletonRestXform.mRot.Conjugate();
  const Vector3 inversePos = inverseRot.Rotate(Vector3(0.0f, 0.0f, 0.0f) - root->mSkeletonRestXform.mTrans);
  out.mTrans = world.mTrans + world.mRot.Rotate(inversePos);
  out.mRot = world.mRot * inverseRot;
  return true;
}

// A linear scan by node name; the first match wins.
SklNodeData* SkeletonInstance::FindNodeData(const Symbol& name) {
  for (SklNodeData& d : mNodes)
    if (d.mNode && d.mNode->mName == name) return &d;
  return nullptr;
}

// A new record goes to the tail. Its node gets the instance's agent and the name but is not
// attached to any parent here.
SkeletonInstance::ExtraNode* SkeletonInstance::FindOrAddExtraNode(const Symbol& name, bool create) {
  for (ExtraNode* e = mpExtraHead; e; e = e->mpNext)
    if (e->mNode && e->mNode->mName == name) return e;
  if (!create) return nullptr;
  auto* e = new ExtraNode();
  e->mpPrev = mpExtraTail;
  (mpExtraTail ? mpExtraTail->mpNext : mpExtraHead) = e;
  mpExtraTail = e;
  ++mExtraCount;
  e->mNode = Node::Create();
  e->mNode->SetAgent(mpAgent.Get());
  e->mNode->mName = name;
  return e;
}

// Only unlinks: the caller still owns and frees the record.
void SkeletonInstance::Unlink(ExtraNode* e) {
  (e->mpPrev ? e->mpPrev->mpNext : mpExtraHead) = e->mpNext;
  (e->mpNext ? e->mpNext->mpPrev : mpExtraTail) = e->mpPrev;
  e->mpPrev = e->mpNext = nullptr;
  --mExtraCount;
}

void SkeletonInstance::SortExtraNodes() {
  // Repeatedly: the first record that a later record's subtree (or a later
  // sibling's) holds has that later record moved to the head. On a node
  // tree this ends: a record moves only after one it holds was put ahead of
  // it, so n records make at most 2^(n-1) - 1 moves; some orders of seven
  // records already need more than n * n, so a smaller bound would leave a
  // child ahead of its parent. Two records on one node hold each other for
  // ever; the bound ends that. The subtrees do not change while the records move, so who
  // holds whom is asked once.
  const int32_t n = mExtraCount;
  if (n < 2) return;
  std::vector<ExtraNode*> records;
  records.reserve(size_t(n));
  for (ExtraNode* e = mpExtraHead; e; e = e->mpNext) records.push_back(e);
  const size_t count = records.size();
  std::vector<char> holds(count * count, 0); // [b * count + a]: b's walk meets a
  for (size_t b = 0; b < count; ++b)
    for (size_t a = 0; a < count; ++a)
      if (a != b && records[b]->mNode && records[a]->mNode)
        holds[b * count + a] = records[b]->mNode->IsInSubtree(records[a]->mNode.Get());
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  // A record known to have no holder after it keeps that state while
  // others move: only a moved record needs asking again.
  std::vector<char> settled(count, 0);
  // The move cap: 2^(count - 1) - 1 up to 21 records, 2^20 beyond. Three records allow three
  // moves, two records allow one.
  const int64_t maxMoves = count > 21 ? int64_t(1) << 20 : (int64_t(1) << (count - 1)) - 1;
  for (int64_t moves = 0; moves < maxMoves;) {
    size_t from = count;
    // Finds the first unsettled record that some later record holds; from is that holder's
    // position.
    for (size_t i = 0; i < count && from == count; ++i) {
      if (settled[order[i]]) continue;
      for (size_t j = i + 1; j < count && from == count; ++j)
        if (holds[order[j] * count + order[i]]) from = j;
      if (from == count) settled[order[i]] = 1;
    }
    if (from == count) break;
    settled[order[from]] = 0;
    // The holder moves to the head and the rest shift back by one: order [0, 1, 2] with from = 2
    // becomes [2, 0, 1].
    std::rotate(order.begin(), order.begin() + std::ptrdiff_t(from), order.begin() + std::ptrdiff_t(from) + 1);
    ++moves;
  }
  // The list is relinked in the final order; the count is unchanged.
  ExtraNode* previous = nullptr;
  for (size_t i = 0; i < count; ++i) {
    ExtraNode* e = records[order[i]];
    e->mpPrev = previous;
    e->mpNext = nullptr;
    (previous ? previous->mpNext : mpExtraHead) = e;
    previous = e;
  }
  mpExtraTail = previous;
}

// ComputeHomogenousInfo does nothing for an already computed skeleton, so this recopies the stored
// results.
void SkeletonInstance::ResetHomogenousInfo(const Handle<Skeleton>& handle) {
  Skeleton* skeleton = handle.GetObject();
  if (!skeleton) return;
  skeleton->ComputeHomogenousInfo();
  for (const Skeleton::Entry& e : skeleton->mEntries) {
    SklNodeData* data = FindNodeData(e.mJointName);
    if (!data) continue;
    data->mSkeletonRestXform = e.mRestXform;
    // The flags are replaced by the entry's stored ones, so the mode and procedural bits become
    // whatever the entry holds.
    data->mNodeFlags = uint32_t(e.mFlags.mFlags);
    TakeHomogenousData(*data, e);
  }
}

// Pose values set the mode of every node: names the value collects become plain, all others
// homogenized. A Transform value either sets one joint's mode or, for a name that is not a joint,
// feeds an existing extra node's own mixer. Extra nodes are never created here. Any other kind, or
// a mode clash, fails.
bool SkeletonInstance::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
  if (!controller || !value) return false;
  MetaClassDescription* valueType = value->GetValueDescription();
  const int kind = value->GetValueKind();
  Skeleton* skeleton = GetSkeleton();
  if (kind == kKindSkeletonPose) {
    Set<Symbol> plain;
    value->CollectNames(plain);
    for (int32_t i = 0; i < mNodes.size(); ++i) {
      Node* node = mNodes[i].mNode.Get();
      // A node that is gone counts as homogenized.
      const bool homogenized = !node || plain.find(node->mName) == plain.end();
      const Vector3 scale =
          skeleton && i < skeleton->mEntries.size() ? skeleton->mEntries[i].mAnimTranslationScale : Vector3::One;
      if (!mNodes[i].SetHomogenous(homogenized, scale)) return false;
    }
  } else if (kind == kKindTransform) {
    const bool homogenized = value->mFlags & AnimationValueInterfaceBase::kFlagNoCollectNames;
    const int32_t joint = skeleton ? skeleton->FindEntryIndex(value->mName) : -1;
    if (joint < 0 || joint >= mNodes.size()) {
      ExtraNode* extra = FindOrAddExtraNode(value->mName, false);
      if (!extra || !extra->SetHomogenous(homogenized, Vector3::One)) return false;
      if (!extra->mpMixer) {
        CreateAnimMixerInfo info;
        // The extra node's mixer is made by the meta operation for the value's own type, and only
        // once.
        PerformMetaOperation(nullptr, valueType, nullptr, eMetaOperation_CreateAnimMixer, &info);
        if (!info.mpMixer) return false;
        info.mpMixer->mName = value->mName;
        extra->mpMixer = info.mpMixer;
      }
      extra->mpMixer->AddValue(controller, value, SkeletonPoseUnitWeights(), 1);
      return true;
    }
    if (!mNodes[joint].SetHomogenous(homogenized, skeleton->mEntries[joint].mAnimTranslationScale)) return false;
  } else {
    return false;
  }
  // The whole-pose mixer is created lazily, on the first pose or joint value, and shared by all of
  // them.
  if (!mpPoseMixer) {
    CreateAnimMixerInfo info;
    PerformMetaOperation(nullptr, GetMetaClassDescription<SkeletonPose>(), nullptr, eMetaOperation_CreateAnimMixer,
                         &info);
    if (!info.mpMixer) return false;
    info.mpMixer->mName = Symbol("SkeletonPose");
    mpPoseMixer = info.mpMixer;
  }
  mpPoseMixer->AddValue(controller, value, SkeletonPoseUnitWeights(), 1);
  return true;
}

void SkeletonInstance::RemoveController(PlaybackController* controller) {
  if (mpPoseMixer) mpPoseMixer->RemoveController(controller);
  for (ExtraNode* e = mpExtraHead; e; e = e->mpNext)
    if (e->mpMixer) e->mpMixer->RemoveController(controller);
}

namespace {

// One completion callback per controller serves every post-processor on it:
// the callback drops them all, and taking off a second, equal callback
// would free the one the controller is about to call.
bool AnotherPlaysOn(InverseKinematicsBase* head, const InverseKinematicsBase* self,
                    const PlaybackController* controller) {
  for (InverseKinematicsBase* p = head; p; p = p->mpNextPostProcessor)
    if (p != self && p->mpController.Get() == controller) return true;
  return false;
}

} // namespace

// Linked at the head. The completion callback is added only when no other listed post-processor
// uses the same controller, so each controller carries one.
void SkeletonInstance::AddPostProcessor(InverseKinematicsBase* p) {
  if (!p) return;
  // The newest object goes first: it takes its IK steps ahead of those bound
  // before it.
  p->mpPrevPostProcessor = nullptr;
  p->mpNextPostProcessor = mpPostProcessorHead;
  (mpPostProcessorHead ? mpPostProcessorHead->mpPrevPostProcessor : mpPostProcessorTail) = p;
  mpPostProcessorHead = p;
  p->mbListed = true;
  ++mPostProcessorCount;
  p->MarkJoints();
  PlaybackController* controller = p->mpController.Get();
  if (controller && !AnotherPlaysOn(mpPostProcessorHead, p, controller))
    controller->mCompletionCallbacks.PushBack(
        new PostProcessorDone(this, &SkeletonInstance::OnPostProcessorControllerDone));
}

// The callback is removed only while p is the last post-processor on its controller. Detach runs
// after p is off the list.
void SkeletonInstance::DropPostProcessor(InverseKinematicsBase* p) {
  PlaybackController* controller = p->mpController.Get();
  if (controller && !AnotherPlaysOn(mpPostProcessorHead, p, controller))
    controller->mCompletionCallbacks.RemoveFirstEqual(
        PostProcessorDone(this, &SkeletonInstance::OnPostProcessorControllerDone));
  (p->mpPrevPostProcessor ? p->mpPrevPostProcessor->mpNextPostProcessor : mpPostProcessorHead) = p->mpNextPostProcessor;
  (p->mpNextPostProcessor ? p->mpNextPostProcessor->mpPrevPostProcessor : mpPostProcessorTail) = p->mpPrevPostProcessor;
  p->mpPrevPostProcessor = p->mpNextPostProcessor = nullptr;
  p->mbListed = false;
  --mPostProcessorCount;
  p->Detach();
}

// next is read before the drop, because DropPostProcessor clears p's links.
void SkeletonInstance::OnPostProcessorControllerDone(PlaybackController& controller) {
  // Held: the post-processors' references may be the controller's last.
  Ptr<PlaybackController> keep(&controller);
  bool removed = false;
  for (InverseKinematicsBase* p = mpPostProcessorHead; p;) {
    InverseKinematicsBase* next = p->mpNextPostProcessor;
    if (p->mpController.Get() == &controller) {
      DropPostProcessor(p);
      removed = true;
    }
    p = next;
  }
  // The dropped post-processors' joints may still carry procedural marks, so the survivors re-mark
  // from scratch.
  if (removed) MarkRemainingPostProcessors();
}

void SkeletonInstance::RemovePostProcessor(InverseKinematicsBase* postProcessor) {
  for (InverseKinematicsBase* p = mpPostProcessorHead; p; p = p->mpNextPostProcessor)
    if (p == postProcessor) {
      DropPostProcessor(p);
      MarkRemainingPostProcessors();
      return;
    }
}

void SkeletonInstance::MarkRemainingPostProcessors() {
  // Clearing every procedural mark first means only the listed post-processors' joints end up
  // marked. With none listed the IK skeleton is deleted, and UpdatePose then skips the solve and
  // the second pass.
  for (SklNodeData& d : mNodes) d.mNodeFlags &= ~SklNodeData::kSklNodeProcedural;
  if (mpPostProcessorHead) {
    for (InverseKinematicsBase* p = mpPostProcessorHead; p; p = p->mpNextPostProcessor) p->MarkJoints();
  } else {
    delete mpIKSkeleton;
    mpIKSkeleton = nullptr;
  }
}

// A replaceable factory; null leaves instances without an IK skeleton.
IKSkeleton* (*SkeletonInstance::sCreateIKSkeleton)() = &CreateInverseKinematicsSkeleton;

IKSkeleton* SkeletonInstance::GetIKSkeleton() {
  // Created lazily; a null result is simply asked for again on the next call.
  if (!mpIKSkeleton && sCreateIKSkeleton) {
    mpIKSkeleton = sCreateIKSkeleton();
    if (mpIKSkeleton) mpIKSkeleton->SetSkeletonInstance(this);
  }
  return mpIKSkeleton;
}

void SkeletonInstance::UpdatePose() {
  const int32_t frame = int32_t(FrameClock::GetFrameCount());
  if (mLastUpdateFrame == frame) return;
  // Mark first: a malformed attachment loop of agents ends here.
  mLastUpdateFrame = frame;
  Agent* agent = mpAgent.Get();
  Node* node = agent ? agent->GetNode() : nullptr;
  Node* parent = node ? node->GetParent() : nullptr;
  if (Agent* parentAgent = parent ? parent->GetAgent() : nullptr) {
    // The parent agent's instance goes first, so attachments read the parent's joints as they are
    // this frame.
    if (SkeletonInstance* above = FromAgent(parentAgent); above && above != this) above->UpdatePose();
  }
  ComputePose(false);
  if (mpIKSkeleton) {
    auto each = [this](void (InverseKinematicsBase::*step)()) {
      for (InverseKinematicsBase* p = mpPostProcessorHead; p; p = p->mpNextPostProcessor) (p->*step)();
    };
    // IK order: begin every pass, solve, read the solved joints, rewrite the procedural joints,
    // then clear the weights. The request is consumed every frame that has an IK skeleton; without
    // one it stays set.
    if (mbIKSolveRequested) {
      each(&InverseKinematicsBase::BeginIKPass);
      mpIKSkeleton->Solve(this);
      each(&InverseKinematicsBase::ReadSolvedJoints);
    }
    ComputePose(true);
    if (mbIKSolveRequested) each(&InverseKinematicsBase::ClearWeights);
    mbIKSolveRequested = false;
  }
}

void SkeletonInstance::ComputePose(bool postProcessorPass) {
  Skeleton* skeleton = GetSkeleton();
  if (!skeleton) return;
  // Nodes and entries are walked only as far as both exist.
  const int32_t n = std::min(mNodes.size(), skeleton->mEntries.size());
  if (mpPoseMixer) {
    // If the scratch allocation fails, the pose mixer is skipped this frame and the joints keep
    // their nodes.
    PoseScratch scratch(PoseScratch::AllBytes(skeleton->mEntries.size()));
    SkeletonPose pose;
    pose.Init(skeleton);
    if (pose.AllocateAll(&scratch)) {
      mpPoseMixer->ComputeValue(&pose, 0.0f, SkeletonPoseUnitWeights());
      // The sort runs after this frame's value has been computed.
      if (mpPoseMixer->mFlags & AnimationValueInterfaceBase::kFlagMixerDirty) mpPoseMixer->SortMixerValues();
      const bool additive = mpPoseMixer->mFlags & AnimationValueInterfaceBase::kFlagAdditive;
      for (int32_t i = 0; i < n; ++i) {
        // One contribution weights both the translation and the rotation.
        const float c = pose.mBoneContributions[i];
        if (additive)
          mNodes[i].ApplyTransformAdditive(pose.mBoneValues[i], pose.mBoneAdditiveValues[i], c, c, postProcessorPass);
        else mNodes[i].ApplyTransform(pose.mBoneValues[i], c, c, postProcessorPass);
      }
    }
  }
  for (ExtraNode* e = mpExtraHead; e; e = e->mpNext) {
    if (!e->mpMixer) continue;
    ComputedValue<Transform> value;
    // The mixer fills the value in. Left at zero contributions, the translation stays at current
    // and the rotation keeps its blend start.
    value.mValue = Transform(Quaternion(0, 0, 0, 0), Vector3());
    value.mAdditiveValue = Transform();
    value.mTranslationContribution = 0.0f;
    value.mRotationContribution = 0.0f;
    value.mAdditivePassThrough = 1.0f;
    e->mpMixer->ComputeValue(&value, 0.0f, SkeletonPoseUnitWeights());
    e->ApplyTransformAdditive(value.mValue, value.mAdditiveValue, value.mTranslationContribution,
                              value.mRotationContribution, postProcessorPass);
  }
}

// skin = (joint relative to the agent) times (inverse rest). With the joint 2 units above the
// agent, rest (0, 1, 0) and identity rotations, the skin translation is (0, 1, 0). Either output
// may be null.
void SkeletonInstance::ComputeSkinningTransforms(Transform* transforms, Matrix4* matrices) {
  Agent* agent = mpAgent.Get();
  Node* agentNode = agent ? agent->GetNode() : nullptr;
  const Transform a = agentNode ? agentNode->GetGlobalTransform() : Transform();
  const Quaternion inverseAgent = a.mRot.Conjugate();
  for (int32_t i = 0; i < mNodes.size(); ++i) {
    Node* node = mNodes[i].mNode.Get();
    const Transform j = node ? node->GetGlobalTransform() : Transform();
    const Quaternion rel = inverseAgent * j.mRot;
    const Vector3 relPos = inverseAgent.Rotate(j.mTrans - a.mTrans);
    const Quaternion inverseRest = mNodes[i].mSkeletonRestXform.mRot.Conjugate();
    const Vector3 inverseRestPos = inverseRest.Rotate(-mNodes[i].mSkeletonRestXform.mTrans);
    const Transform skin(rel * inverseRest, relPos + rel.Rotate(inverseRestPos));
    if (transforms) transforms[i] = skin;
    if (matrices) matrices[i].ComposeUniform(1.0f, skin.mRot, skin.mTrans);
  }
}
