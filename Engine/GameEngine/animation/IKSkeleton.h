#pragma once
#include "animation/SkeletonInstance.h"
#include "animation/ik/IKSolver.h"
#include "core/List.h"

class IKSkeleton_OpenTissue;

// A chain of the solver-backed IK skeleton: its end joint, length and
// target, and its goal record in the solver once the skeleton rebuilt.
class IKChain_OpenTissue : public IKChain {
public:
  IKChain_OpenTissue(IKSkeleton_OpenTissue* skeleton, const Symbol& endJoint, int length, bool matchRotation);
  // Leaves the skeleton's list and has it rebuild.
  ~IKChain_OpenTissue() override;
  void SetTarget(const Transform& target) override { mTarget = target; }
  void Reset() override { mbResetPending = true; }

  IKSkeleton_OpenTissue* mpSkeleton;
  Symbol mEndJoint;
  int mChainLength;
  bool mbMatchRotation;
  bool mbResetPending = false;
  Transform mTarget;
  IKChainGoal* mpGoal = nullptr;
};

// Mirrors the joints the chains need (and their ancestors up to the
// agent's node) as solver bones and solves all chains at once.
class IKSkeleton_OpenTissue : public IKSkeleton {
public:
  static IKSkeleton* Create() { return new IKSkeleton_OpenTissue(); }
  // The engine's fixed solver record: projected steepest descent, ten
  // iterations, parameters taken again from the bones at each solve.
  static const IKSolverSettings& GetSolveSettings();
  // Below this squared distance the end joint is moved onto its target.
  static constexpr float kSnapDistanceSquared = 0.00001f;

  IKSkeleton_OpenTissue() = default;
  IKSkeleton_OpenTissue(const IKSkeleton_OpenTissue&) = delete;
  IKSkeleton_OpenTissue& operator=(const IKSkeleton_OpenTissue&) = delete;
  // Its chains stay with their objects, cut loose.
  ~IKSkeleton_OpenTissue() override;

  void SetSkeletonInstance(SkeletonInstance* instance) override;
  IKChain* CreateChain(const Symbol& endJoint, int length, bool matchRotation) override;
  void Solve(SkeletonInstance* instance) override;
  bool GetJointTransform(const Symbol& joint, Transform& out) override;

  WeakPtr<SkeletonInstance> mpSkeletonInstance;
  List<IKChain_OpenTissue*> mChainList;
  IKBoneSet mBoneSet;
  IKSolver mSolver;
  bool mbRebuildPending = false;

private:
  void Rebuild();
  IKBone* AddJointBone(Skeleton* skeleton, Node* node);
};

// Between the engine's Transform (rotation x y z w, then translation) and
// the solver's (translation, then rotation s x y z).
IKTransform ToIKTransform(const Quaternion& rotation, const Vector3& translation);
Transform FromIKTransform(const IKTransform& t);
