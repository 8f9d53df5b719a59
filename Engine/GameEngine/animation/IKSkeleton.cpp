/*
 * Keeps an IK solver's bone set in step with an agent's skeleton nodes and solves every chain of
 * one skeleton in a single pass. Chains join their skeleton's list when created and leave it when
 * destroyed, and each change sets mbRebuildPending. Solve rebuilds first when that flag is set,
 * then copies node poses into the bones, sets each chain's goal, runs the solver, and finally
 * moves each end bone onto its target. Skeleton and chain point at each other with raw pointers,
 * and whichever goes first clears the other's link. The conversion pair reorders quaternion
 * components between the engine's x y z w order and the solver's s x y z order.
 */
#include "animation/IKSkeleton.h"

#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <algorithm>

IKTransform ToIKTransform(const Quaternion& rotation, const Vector3& translation) {
  return IKTransform{translation, IKQuaternion{rotation.w, rotation.x, rotation.y, rotation.z}};
}

// Quaternion is built as (x, y, z, w), so the solver's s goes last.
Transform FromIKTransform(const IKTransform& t) { return Transform(Quaternion(t.q.x, t.q.y, t.q.z, t.q.s), t.t); }

namespace {

Node* AgentNodeOf(SkeletonInstance* instance) {
  Agent* agent = instance ? instance->mpAgent.Get() : nullptr;
  return agent ? agent->GetNode() : nullptr;
}

// The joint's scene node, when the instance has node data for it.
Node* JointNode(SkeletonInstance* instance, const Symbol& name) {
  SklNodeData* data = instance ? instance->FindNodeData(name) : nullptr;
  return data ? data->mNode.Get() : nullptr;
}

} // namespace

// ---- IKChain_OpenTissue

IKChain_OpenTissue::IKChain_OpenTissue(IKSkeleton_OpenTissue* skeleton, const Symbol& endJoint, int length,
                                       bool matchRotation)
    : mpSkeleton(skeleton), mEndJoint(endJoint), mChainLength(length), mbMatchRotation(matchRotation) {}

IKChain_OpenTissue::~IKChain_OpenTissue() {
  if (!mpSkeleton) return;
  auto& list = mpSkeleton->mChainList;
  list.erase(std::find(list.begin(), list.end(), this));
  // The solver goals were built for the old chain list, so the next Solve rebuilds before solving.
  mpSkeleton->mbRebuildPending = true;
  mpSkeleton = nullptr;
}

// ---- IKSkeleton_OpenTissue

const IKSolverSettings& IKSkeleton_OpenTissue::GetSolveSettings() {
  // Built once, on first use, from the solver's defaults with parameter extraction turned on.
  static const IKSolverSettings sSettings = [] {
    IKSolverSettings s = IKSolverSettings::GetDefaults();
    s.mbExtractParameters = true;
    return s;
  }();
  return sSettings;
}

IKSkeleton_OpenTissue::~IKSkeleton_OpenTissue() {
  // Chains outlive the skeleton; clearing their back pointer keeps their destructors away from the
  // freed list.
  for (IKChain_OpenTissue* chain : mChainList) chain->mpSkeleton = nullptr;
  mChainList.clear();
}

void IKSkeleton_OpenTissue::SetSkeletonInstance(SkeletonInstance* instance) { mpSkeletonInstance = instance; }

IKChain* IKSkeleton_OpenTissue::CreateChain(const Symbol& endJoint, int length, bool matchRotation) {
  auto* chain = new IKChain_OpenTissue(this, endJoint, length, matchRotation);
  mChainList.push_back(chain);
  // The new chain has no goal until the next Solve runs Rebuild.
  mbRebuildPending = true;
  return chain;
}

bool IKSkeleton_OpenTissue::GetJointTransform(const Symbol& joint, Transform& out) {
  IKBone* bone = mBoneSet.FindBone(joint);
  if (!bone) return false;
  out = FromIKTransform(bone->mLocal);
  return true;
}

IKBone* IKSkeleton_OpenTissue::AddJointBone(Skeleton* skeleton, Node* node) {
  // A joint that is already mirrored returns its existing bone, so ancestors shared by several
  // chains appear once.
  if (IKBone* bone = mBoneSet.FindBone(node->mName)) return bone;
  Node* parentNode = node->GetParent();
  // A node with no parent hangs from the root bone. An unmirrored parent is added first,
  // recursively, so the whole ancestry exists before the child. The root bone carries the agent
  // node's name, so the climb stops there when the agent node is reached.
  IKBone* parent = mBoneSet.mpRoot;
  if (parentNode) {
    parent = mBoneSet.FindBone(parentNode->mName);
    if (!parent) parent = AddJointBone(skeleton, parentNode);
  }
  IKBone* bone = mBoneSet.AddChildBone(parent);
  bone->SetKey(node->mName);
  // A joint missing from the skeleton's entries keeps the bone's default rest pose, limits flag
  // and type.
  const int32_t entry = skeleton ? skeleton->FindEntryIndex(node->mName) : -1;
  if (entry >= 0) {
    const Skeleton::Entry& e = skeleton->mEntries[entry];
    bone->mRestLocal = ToIKTransform(e.mLocalQuat, e.mLocalPos);
    bone->mbNoLimits = false;
    const BoneContraints& c = e.mConstraints;
    // Any other constraint type leaves the bone's type as it was; the three axis ranges are copied
    // either way.
    if (c.mBoneType == BoneContraints::eBoneType_Hinge) bone->mType = IKBone::kHinge;
    else if (c.mBoneType == BoneContraints::eBoneType_Ball) bone->mType = IKBone::kBall;
    for (int k = 0; k < 3; ++k) {
      bone->mMinLimit[k] = c.mAxisRange[k].min;
      bone->mMaxLimit[k] = c.mAxisRange[k].max;
    }
  }
  // The bone's working pose is always the node's current local pose, whatever the rest pose is.
  bone->mLocal = ToIKTransform(node->mLocalQuat, node->mLocalPos);
  return bone;
}

void IKSkeleton_OpenTissue::Rebuild() {
  SkeletonInstance* instance = mpSkeletonInstance.Get();
  Node* agentNode = AgentNodeOf(instance);
  Skeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
  // Everything is rebuilt from scratch: the bone set is cleared and the root bone is re-added,
  // keyed by the agent node's name, or by a default Symbol when there is no agent node.
  mBoneSet.Clear();
  IKBone* root = mBoneSet.AddBone();
  root->SetKey(agentNode ? agentNode->mName : Symbol());
  mBoneSet.mpRoot = root;
  for (IKChain_OpenTissue* chain : mChainList)
    if (Node* end = JointNode(instance, chain->mEndJoint)) AddJointBone(skeleton, end);
  // Parameters are extracted from every bone before the solver is initialised over the finished
  // set.
  for (IKBone& bone : mBoneSet.mBones) bone.ExtractParameters(true);
  mSolver.Init(&mBoneSet);
  for (IKChain_OpenTissue* chain : mChainList) {
    chain->mpGoal = nullptr;
    // A chain whose end joint has no node (so no bone) gets no goal and is
    // left out of the solve.
    IKBone* end = JointNode(instance, chain->mEndJoint) ? mBoneSet.FindBone(chain->mEndJoint) : nullptr;
    if (!end) continue;
    // Every bone descends from the root bone, so a walk that would pass
    // the top ends on it.
    IKBone* start = end;
    // The walk climbs length minus one parents: length 3 from a hand reaches two joints up, while
    // a length of 1 or less keeps the end bone alone.
    for (int i = 1; i < chain->mChainLength && start->mpParent; ++i) start = start->mpParent;
    IKChainGoal goal;
    goal.Build(start, end);
    mSolver.mChains.push_back(goal);
    chain->mpGoal = &mSolver.mChains.back();
  }
  mbRebuildPending = false;
}

void IKSkeleton_OpenTissue::Solve(SkeletonInstance* instance) {
  if (!instance) instance = mpSkeletonInstance.Get();
  if (mbRebuildPending) Rebuild();
  // The result is discarded; the call is made only for its effect on the agent node.
  if (Node* agentNode = AgentNodeOf(instance)) agentNode->GetGlobalTransform();
  for (IKBone& bone : mBoneSet.mBones) {
    SklNodeData* data = instance ? instance->FindNodeData(bone.mKey) : nullptr;
    Node* node = data ? data->mNode.Get() : nullptr;
    if (!node) continue;
    // An IK-driven joint keeps the rotation solved in the previous pass.
    if (data->mNodeFlags & SklNodeData::kSklNodeProcedural) bone.mLocal.t = node->mLocalPos;
    else bone.mLocal = ToIKTransform(node->mLocalQuat, node->mLocalPos);
  }
  for (IKChain_OpenTissue* chain : mChainList) {
    if (!chain->mpGoal) continue;
    // Only the target's translation becomes the goal position; rotation is dealt with after the
    // solve.
    chain->mpGoal->mGoalPosition = chain->mTarget.mTrans;
    // A reset chain's bones restart from the animated node pose, even for procedural joints that
    // kept last pass's rotation above.
    if (chain->mbResetPending) {
      for (IKBone* bone : chain->mpGoal->mBones)
        if (Node* node = JointNode(instance, bone->mKey))
          bone->mLocal = ToIKTransform(node->mLocalQuat, node->mLocalPos);
      chain->mbResetPending = false;
    }
  }
  mBoneSet.UpdateWorldTransforms();
  // The solver always uses the fixed settings; the second argument is passed as null.
  mSolver.Solve(&GetSolveSettings(), nullptr);
  for (IKChain_OpenTissue* chain : mChainList) {
    IKBone* end = chain->mpGoal ? chain->mpGoal->EndBone() : nullptr;
    if (!end) continue;
    // The gap is taken from the solved world position before any rotation change.
    const Vector3 d = ikmath::Sub(chain->mTarget.mTrans, end->mWorld.t);
    if (chain->mbMatchRotation) {
      const Quaternion& r = chain->mTarget.mRot;
      // With world = parent·local, the new local rotation local·conj(world)·r makes the end bone's
      // world rotation equal the target's rotation r.
      end->mLocal.q = ikmath::Multiply(ikmath::Multiply(end->mLocal.q, ikmath::Conjugate(end->mWorld.q)),
                                       IKQuaternion{r.w, r.x, r.y, r.z});
    }
    // A remaining gap shorter than about 0.0032 units (the square root of 0.00001) is added to the
    // local translation; a larger miss is left where the solver ended.
    if (ikmath::IKDot(d, d) < kSnapDistanceSquared) end->mLocal.t = ikmath::Add(end->mLocal.t, d);
  }
}
