#pragma once
// The procedural animations a chore plays on an agent: the look-at, which
// turns one joint toward an agent, one of its nodes or the camera within
// angle constraints read from the agent's properties, and the eyes, which
// turn a joint toward the camera within fixed limits. Each carries computed
// values instead of keys. Handing the values to a chore agent instance
// (operation 3) needs the chore layer: the type registration installs it
// at start-up, calling BindToAgent first.
#include "animation/AnimationTypes.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector.h"
#include "core/WeakPtr.h"
#include "resource/Handle.h"

#include <cstdint>

struct MetaClassDescription;
class Agent;
class Node;
class Procedural_LookAt;
class ProceduralEyes;
class PropertySet;
class Skeleton;
struct SklNodeData;

// The look-at's one value. In private-node mode (kind 3) it drives the
// extra node "<joint>:procedural look" above the host joint; otherwise
// (kind 8, named "SkeletonPose") it writes the host joint's slot of the
// whole pose. Nothing of it is stored.
class Procedural_LookAt_Value : public AnimatedValueInterface<Transform> {
public:
  static constexpr char kMetaTypeName[] = "class Procedural_LookAt_Value";
  static void InitMetaClassDescription(MetaClassDescription& description);

  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  // A Transform in private-node mode (kind 3), a whole pose otherwise.
  MetaClassDescription* GetValueDescription() const override;
  // Kind 3: out is a ComputedValue<Transform> taking the turn at the
  // contribution (no translation weight). Otherwise out is a SkeletonPose
  // and contribution the per-bone weights: the host joint's slot takes the
  // turn when its weight is above 0.00001; the pose becomes partial.
  void ComputeValue(void* out, float time, const float* contribution) override;

  // Remembers the skeleton of a pose result and the index of mHostJointName
  // in it (-1 when absent); the same skeleton with the same entry count
  // changes nothing.
  void UpdateCachedJointIndex(const Skeleton* skeleton);
  int32_t GetCachedJointIndex() const { return mCachedJointIndex; }
  // Forgets the skeleton, so the next pose looks the joint up again.
  void ResetCachedJointIndex() {
    mpCachedSkeleton = nullptr;
    mCachedJointIndex = -1;
  }

  Procedural_LookAt* mpOwner = nullptr;
  Symbol mHostJointName;

private:
  const Skeleton* mpCachedSkeleton = nullptr;
  int32_t mCachedEntryCount = -1;
  int32_t mCachedJointIndex = -1;
};

// The procedural look-at: an animation whose one value turns the host
// joint's local +Z toward a target. Its settings follow keys of the host
// agent's property set through key callbacks registered at the bind.
class Procedural_LookAt : public Animation {
public:
  static constexpr char kMetaTypeName[] = "class Procedural_LookAt";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // How far a bone may turn, in degrees, and the fixed offsets of its aim.
  // The member names, misspellings included, are the stored format.
  struct Constraint {
    static constexpr char kMetaTypeName[] = "class Procedural_LookAt::Constraint";
    static void InitMetaClassDescription(MetaClassDescription& description);

    float mMaxLeftRight = 30.0f;
    float mMinLeftRight = -30.0f;
    float mMaxUp = 35.0f;
    float mMinUp = -20.0f;
    float mLeftRightFixedOffsset = 0.0f;
    float mUpDownFixedOffsset = 0.0f;
  };

  Procedural_LookAt() { mLength = 1.0f; }
  // The settings, the host agent and (as Animation's copy does) the
  // source's values. The host's property set is not taken: holding it, the
  // copy's own bind to that agent would take its key callbacks as already
  // registered and never register them.
  Procedural_LookAt(const Procedural_LookAt& other);
  ~Procedural_LookAt() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // A new look-at holding one new value.
  static Ptr<Procedural_LookAt> Create();
  // Authoring: the module template "module_procedual_look_at.prop" with the
  // keys' defaults, under the game data folder's "Properties\\Modules\\",
  // left read-only; true when it was written. The engine never calls it.
  static bool WriteModuleTemplate();
  static constexpr const char* kTemplateName = "module_procedual_look_at.prop";

  // Operation 20: the Animation part, then the first value's owner.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  // The steps of operation 3 before the value is handed over: the value's
  // owner, the key callbacks moved to the agent's property set and called,
  // the host agent and the private node. Answers the value (null when the
  // look-at has none).
  Procedural_LookAt_Value* BindToAgent(Agent* agent);

  // Key setters ("Use Private Node", "Target Agent" and "Target Agent Node"
  // store their value as it is).
  void SetUsePrivateNode(const bool& use) { mbUsePrivateNode = use; }
  void SetTargetAgent(const String& agent) { mTargetAgent = agent; }
  void SetTargetNode(const String& node) { mTargetNode = node; }
  void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
  void SetHostNode(const String& node);
  void SetConstraints(const DCArray<Constraint>& constraints);

  // A chore may force one constraint: while the index is not -1 only that
  // constraint is considered.
  void SetForcedConstraintIndex(int32_t index) { mForcedConstraintIndex = index; }
  int32_t GetForcedConstraintIndex() const { return mForcedConstraintIndex; }

  // The private extra node between the host joint and its parent, made
  // once the host agent has a skeleton instance with the host joint.
  void SetUpPrivateNode();
  // The node data the look-at turns: the private extra node, or the host
  // joint's; null without a host agent, skeleton instance or joint.
  SklNodeData* FindHostEntry();
  // The host joint's transform for this frame (identity rotation without a
  // host or target agent).
  Transform ComputeLookAt();
  // The turn toward a direction given in the host joint's rest frame, under
  // the constraints.
  Quaternion ComputeAimRotation(const Vector3& direction) const;

  Procedural_LookAt_Value* GetValue() const;

  Handle<PropertySet> mpHostAgentProps;
  WeakPtr<Agent> mpHostAgent;
  String mHostNode;
  String mTargetAgent;
  String mTargetNode;
  Vector3 mTargetOffset;
  bool mbUsePrivateNode = false;
  DCArray<Constraint> mLookConstraints;
  Quaternion mRestRotation;
  int32_t mForcedConstraintIndex = -1;

private:
  void RemoveKeyCallbacks();
};

// One of the eyes' three values: the eye rotation, weighted by the
// contribution (softened near 0) or by a fixed weight.
class Procedural_Eyes_Value : public AnimatedValueInterface<Transform> {
public:
  explicit Procedural_Eyes_Value(bool follow) : mbFollowContribution(follow) {}
  // The look-at value's description, as the eyes' values have none of
  // their own.
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  void ComputeValue(void* out, float time, const float* contribution) override;

  bool mbFollowContribution = true;
  float mFixedWeight = 0.0f;
  ProceduralEyes* mpOwner = nullptr;
};

// An animation that turns a joint toward the viewer: three values share
// one rotation toward the view camera's agent, within fixed limits. The
// second value's name is the joint measured at.
class ProceduralEyes : public Animation {
public:
  static constexpr char kMetaTypeName[] = "class ProceduralEyes";
  static void InitMetaClassDescription(MetaClassDescription& description);

  ProceduralEyes();
  // Takes the source's values (Animation's copy) and points them here;
  // the copy looks from the source's host agent.
  ProceduralEyes(const ProceduralEyes& other);
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  static ProceduralEyes* Create() { return new ProceduralEyes(); }

  // The steps of operation 3 before the values are handed over as an
  // Animation's: the host agent and the third value's weight.
  void BindToAgent(Agent* agent);
  // The joint's turn toward the view camera's agent (the world origin
  // without a visible scene); the identity when nothing can be measured.
  Quaternion ComputeEyeRotation();
  // The turn toward a direction in the joint's rest frame, within the
  // limits.
  Quaternion ComputeAimRotation(const Vector3& direction) const;
  Procedural_Eyes_Value* GetValue(int32_t i) const;

  WeakPtr<Agent> mpHostAgent;
  float mThirdValueWeight = 0.1f;
  float mYawLimit = 0.6981317f;
  float mUpLimit = 0.6108652f;
  float mDownLimit = 0.3490658f;
};
