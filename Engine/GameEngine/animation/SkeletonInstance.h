#pragma once
#include "animation/Skeleton.h"
#include "animation/SkeletonPose.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "core/WeakPtr.h"
#include "meta/MetaClassDescription.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

class Agent;
class AnimationValueInterfaceBase;
class IKChain;
class InverseKinematicsBase;
class Node;
class PlaybackController;
class SkeletonInstance;
struct Matrix4;

// One joint's (or extra node's) link to its scene node and how animated
// transforms reach it.
struct SklNodeData {
  static constexpr char kMetaTypeName[] = "class SklNodeData";
  static void InitMetaClassDescription(MetaClassDescription& description);

  enum : uint32_t {
    kSklNodeBlendFromCurrent = 0x2, // partial rotations blend from mCurrentXform, else from identity
    kSklNodePlain = 0x4,            // takes non-homogenized data
    kSklNodeHomogenized = 0x8,      // takes homogenized data
    kSklNodeProcedural = 0x10,      // driven by a post-processor
  };

  SklNodeData() = default;
  SklNodeData(Node* node, SkeletonInstance* instance, const Skeleton::Entry* entry);
  // References the source's node and copies the homogeneous data and the
  // flags; the current transform stays identity.
  SklNodeData(const SklNodeData& other);
  // Copies every field.
  SklNodeData& operator=(const SklNodeData& other);
  ~SklNodeData();

  // Decides the joint's data mode on first use; false (with the console
  // line) when the joint already took the other mode.
  bool SetHomogenous(bool homogenized, const Vector3& animTranslationScale);
  // Blends the animated transform in and writes the node's local transform.
  void ApplyTransform(const Transform& value, float translationContribution, float rotationContribution,
                      bool postProcessorPass);
  void ApplyTransformAdditive(const Transform& value, const Transform& additive, float translationContribution,
                              float rotationContribution, bool postProcessorPass);

  Ptr<Node> mNode;
  Transform mCurrentXform;
  Transform mSkeletonRestXform;
  Vector3 mHomogenousScale;
  Quaternion mHomogenousRot;
  uint32_t mNodeFlags = 0;

private:
  // Steps shared by both applies: the blended transform, kept in
  // mCurrentXform where the pass allows; false when the pass skips the node.
  bool Blend(const Transform& value, float translationContribution, float rotationContribution, bool postProcessorPass,
             Transform& out);
  void WriteNode(const Quaternion& rotation, const Vector3& position);
};

// One IK object's chain in its instance's IK skeleton; the object owns it.
class IKChain {
public:
  virtual ~IKChain() = default;
  // The goal of the chain's end joint, in the frame of the agent's node.
  virtual void SetTarget(const Transform& target) = 0;
  // The next solve starts the chain's joints from the animated pose.
  virtual void Reset() = 0;
};

// The inverse-kinematics skeleton of an instance (IKSkeleton_OpenTissue,
// animation/IKSkeleton.h).
class IKSkeleton {
public:
  virtual ~IKSkeleton() = default;
  virtual void SetSkeletonInstance(SkeletonInstance* instance) = 0;
  virtual IKChain* CreateChain(const Symbol& endJoint, int length, bool matchRotation) = 0;
  virtual void Solve(SkeletonInstance* instance) = 0;
  virtual bool GetJointTransform(const Symbol& joint, Transform& out) = 0;
};

// An agent's posed skeleton: one scene node per joint under a root node
// "Skeleton Instance" on the agent's node, the joints' data, extra animated
// nodes and the pose mixer. It hangs on the agent's node as object data
// under the empty name.
class SkeletonInstance : public WeakPointerID {
public:
  static constexpr char kMetaTypeName[] = "class SkeletonInstance";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // An animated node that is not a joint.
  struct ExtraNode : SklNodeData {
    ExtraNode* mpPrev = nullptr;
    ExtraNode* mpNext = nullptr;
    AnimationValueInterfaceBase* mpMixer = nullptr; // owned
    // Resource group weights, as a skeleton entry has them (the procedural
    // look-at copies its joint's into its private node).
    Map<String, float> mResourceGroupMembership;
    ~ExtraNode();
  };

  SkeletonInstance() = default;
  SkeletonInstance(const SkeletonInstance&) = delete;
  SkeletonInstance& operator=(const SkeletonInstance&) = delete;
  virtual ~SkeletonInstance();

  // Builds an instance of skeleton under parent: agent null makes the
  // throw-away instance of the homogeneous data (no lock, no object data).
  static SkeletonInstance* Create(Skeleton& skeleton, const Ptr<Agent>& agent, Node* parent,
                                  const Handle<Skeleton>& handle);
  // The agent module's set-up step: an agent whose properties descend from
  // the skeleton module template and name a "Skeleton File" gets an
  // instance on its node.
  static void SetupSkeletonModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The agent's instance (its node's object data under the empty name), or
  // null.
  static SkeletonInstance* FromAgent(Agent* agent);
  // Installs the agent-module row and the scene slots this class fills.
  static void RegisterSceneHooks();

  Skeleton* GetSkeleton() const { return mhSkeleton.GetObject(); }
  int32_t GetEntryCount() const { return mNodes.size(); }
  Node* GetSkeletonNode() const { return mpSkeletonNode.Get(); }

  SklNodeData* FindNodeData(const Symbol& name);
  // Where the skeleton places its mesh: the world transform of the joint
  // "root" composed with the inverse of that joint's reference transform.
  // False without a "root" joint node.
  bool GetRootPlacement(Transform& out);
  ExtraNode* FindOrAddExtraNode(const Symbol& name, bool create);
  // Parents before the extra nodes below them.
  void SortExtraNodes();
  ExtraNode* GetFirstExtraNode() const { return mpExtraHead; }
  int32_t GetExtraNodeCount() const { return mExtraCount; }
  // Rest transforms, flags and homogeneous data again from the skeleton.
  void ResetHomogenousInfo(const Handle<Skeleton>& handle);

  // Files an animated value of a controller: a pose (kind 8) into the pose
  // mixer, a Transform (kind 3) into the pose mixer for a joint or into an
  // extra node's mixer. False (nothing changes) for other kinds, unknown
  // names and refused data modes.
  bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
  // Drops the controller's values from every mixer.
  void RemoveController(PlaybackController* controller);

  // Post-processors (inverse kinematics): each new one goes to the head of
  // the list, its joints marked procedural; each leaves when its controller
  // completes.
  void AddPostProcessor(InverseKinematicsBase* postProcessor);
  void OnPostProcessorControllerDone(PlaybackController& controller);
  // Takes one post-processor out (nothing when it is not listed), marking
  // the remaining ones' joints again.
  void RemovePostProcessor(InverseKinematicsBase* postProcessor);
  InverseKinematicsBase* GetFirstPostProcessor() const { return mpPostProcessorHead; }
  int32_t GetPostProcessorCount() const { return mPostProcessorCount; }
  // Made on first use through sCreateIKSkeleton (the solver-backed
  // IKSkeleton_OpenTissue; null makes none).
  IKSkeleton* GetIKSkeleton();
  static IKSkeleton* (*sCreateIKSkeleton)();

  // Once per frame (later calls in the frame do nothing), an agent under
  // another agent's joint after that agent; then the post-processor pass.
  void UpdatePose();
  void ComputePose(bool postProcessorPass);
  // Per joint the skin transform relative to the agent's node:
  // inverse(agent) * joint world * inverse(rest).
  void ComputeSkinningTransforms(Transform* transforms, Matrix4* matrices);

  Ptr<Agent> mpAgent;
  Ptr<Node> mpSkeletonNode;
  HandleLock<Skeleton> mhSkeleton;
  DCArray<SklNodeData> mNodes;
  AnimationValueInterfaceBase* mpPoseMixer = nullptr; // owned
  IKSkeleton* mpIKSkeleton = nullptr;                 // owned
  bool mbIKSolveRequested = false;
  int32_t mLastUpdateFrame = -1;

private:
  void Unlink(ExtraNode* node);
  // Takes this instance's completion callback off the post-processor's
  // controller, unlinks the post-processor and detaches it.
  void DropPostProcessor(InverseKinematicsBase* postProcessor);
  // After removals: the remaining post-processors' joints marked afresh, or
  // the IK skeleton gone with the last of them.
  void MarkRemainingPostProcessors();

  InverseKinematicsBase* mpPostProcessorHead = nullptr;
  InverseKinematicsBase* mpPostProcessorTail = nullptr;
  int32_t mPostProcessorCount = 0;

  ExtraNode* mpExtraHead = nullptr;
  ExtraNode* mpExtraTail = nullptr;
  int32_t mExtraCount = 0;
};
