#pragma once
#include "animation/Skeleton.h"
#include "animation/SkeletonPose.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/AnimatedValueClasses.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "meta/propertyset/ToolProps.h"
#include "resource/Handle.h"

#include <cstdint>
#include <vector>

class Agent;
class IKChain;
class PropertySet;
class SkeletonInstance;
struct SklNodeData;

// Animation-playback types: the animation resource, inverse kinematics and
// the skeleton pose records as reflection needs them (the procedural
// animations are in ProceduralLookAt.h); and the resources the type
// registration names before the animation work builds them.

// An animation resource (extension "anm"): named animated values, with
// the ownership of the values, the transferring copy, the stored form of
// versions 0 to 4, the owning record and the length, object-state and
// name operations. Handing values to a chore agent instance (operation 3)
// needs the chore layer, which installs it at start-up
// (chore/ChoreAgentInst.h).
class Animation {
public:
  static constexpr char kMetaTypeName[] = "class Animation";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // A value flagged so belongs to someone else: the animation lists it but
  // never destroys it.
  static constexpr uint32_t kValueNotOwned = 0x20000;

  Animation() = default;
  // Takes the source's name, length, values and value block, leaving the
  // source without them (the copy entry of the description does this too).
  Animation(const Animation& other);
  Animation& operator=(const Animation&) = delete;
  virtual ~Animation();
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const;

  // Operation 11, which the procedural animations install too: the length
  // in seconds into the float given.
  static int MetaOperation_GetLength(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  // Operation 20: the members, then the values' block (AnimationStream.cpp).
  // A file that breaks a limit is refused: one warning line, no values,
  // the stream failed and the answer 0.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  // Operation 0: the record given becomes the owning record.
  static int MetaOperation_SetHandle(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  // Destroys a value under the ownership rule: one flagged kValueNotOwned is
  // left alone, one inside the value block is destroyed in place, any other
  // is destroyed and freed. It does not touch the list.
  void ReleaseValue(AnimationValueInterfaceBase* value);
  // Every value released in list order, the list, the block and the key
  // data emptied, the length 0.
  void ReleaseValues();
  // Removes the value from the list (nothing when absent), nulls the
  // caller's pointer and releases it under the ownership rule.
  void RemoveAnimatedValue(Ptr<AnimationValueInterfaceBase>& value);

  // Queries over the values, in list order.
  // True at the first value flagged kFlagAdditive; a value flagged
  // kFlagMixerDirty has its mixer lists sorted before it is asked.
  bool HasAdditiveValue();
  bool HasValueOfKind(int8_t kind) const;
  // The first value of that name whose value type is valueType (any type
  // when null) and, when kind is not 0, of that value kind; or null.
  AnimationValueInterfaceBase* FindAnimatedValue(Symbol name, MetaClassDescription* valueType, int8_t kind) const;
  bool AreAllValuesConstant() const; // true without values
  bool AreAllValuesEmpty() const;    // true without values

  // Gives the animation a block of size bytes to place values in (values
  // read from a file live there); the animation frees it.
  void AdoptValueBlock(void* block, uint32_t size);
  // The key data the values read from a file point into; freed after them.
  void AdoptKeyData(void* keyData);

  int32_t mVersion = 0;
  Flags mFlags;
  Symbol mName;
  float mLength = 0.0f;
  float mAdditiveMask = 0.0f;
  DCArray<Ptr<AnimationValueInterfaceBase>> mValues;
  ToolProps mToolProps;
  // The cache's record of the animation, not counted; a copy has none.
  HandleObjectInfo* mpOwningInfo = nullptr;

private:
  bool InValueBlock(const void* value) const;

  char* mpValueBlock = nullptr;
  uint32_t mValueBlockSize = 0;
  void* mpKeyData = nullptr;
};

// The animated pose of a skeleton: its bones and its keys. The description,
// its records and the copy (every array copied deep) are here; the
// evaluation is the animation work's.
class SkeletonPoseValue : public AnimationValueInterfaceBase {
public:
  static constexpr char kMetaTypeName[] = "class SkeletonPoseValue";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // One bone the value drives. The index is not described.
  struct BoneEntry {
    static constexpr char kMetaTypeName[] = "class SkeletonPoseValue::BoneEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);

    Symbol mName;
    ULong32 mFlags{0};
    int32_t mSkeletonIndex = -1;
  };

  // One bone's value in a key.
  struct ValueEntry {
    static constexpr char kMetaTypeName[] = "class SkeletonPoseValue::ValueEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);

    Transform mValue;
    int32_t mTangentMode = 0;
  };

  // One key: the fast bones' transforms and the other bones' values.
  struct Sample {
    static constexpr char kMetaTypeName[] = "class SkeletonPoseValue::Sample";
    static void InitMetaClassDescription(MetaClassDescription& description);

    float mTime = 0.0f;
    float mRecipTimeToNextSample = 1.0f;
    DCArray<Transform> mFastValues;
    DCArray<ValueEntry> mValues;
  };

  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<SkeletonPose>(); }
  // The names of the bones not flagged 0x200; the value's own is not added.
  void CollectNames(Set<Symbol>& names) const override;
  // Writes the bones the pose's skeleton has (out is a SkeletonPose), at
  // the time, with the contributions indexed like the pose's bones.
  void ComputeValue(void* out, float time, const float* contributions) override;
  // Each bone's index in the skeleton, found again when the skeleton (or
  // its entry count) differs from the last one's.
  void UpdateBoneIndices(const Skeleton* skeleton);

  DCArray<BoneEntry> mBones;
  DCArray<Sample> mSamples;
  int32_t mFastBoneCount = 0;
  const Skeleton* mpIndexedSkeleton = nullptr;
  int32_t mIndexedEntryCount = -1;
};

// The shared part of the inverse-kinematics objects; kept out of streams.
// Bound to a playing agent (meta operation 3), it is a post-processor of
// the agent's skeleton instance: linked into the instance's list while its
// controller plays, its values (one per chain joint, animation/
// InverseKinematics.h) mark their joints IK-driven and carry the solved
// joints of the instance's IK skeleton into the pose.
class InverseKinematicsBase {
public:
  static constexpr char kMetaTypeName[] = "class InverseKinematicsBase";
  static void InitMetaClassDescription(MetaClassDescription& description);

  InverseKinematicsBase() = default;
  // Takes the source's animation (its values move over, and answer to the
  // copy), a reference on its controller, its instance and property-set
  // pointers and its last time. The chain is owned and the list links are
  // the instance's: the copy has no chain and is in no list.
  InverseKinematicsBase(const InverseKinematicsBase& other);
  InverseKinematicsBase& operator=(const InverseKinematicsBase&) = delete;
  // Takes the objects that play on its controller out of the instance,
  // then frees its values and its chain.
  virtual ~InverseKinematicsBase();
  // This object's chain target for the current frame, handed to the chain.
  virtual void UpdateTarget() = 0;
  virtual void ClearChainEntries() {}
  // Registers the key callbacks, reads the keys, makes the values and asks
  // the instance's IK skeleton for a chain.
  virtual void Bind() = 0;
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const = 0;

  // The steps of operation 3 around the hand-over of the values: the old
  // values and chain go, the agent's skeleton instance, controller and
  // property set are held and Bind runs (false, nothing held, without an
  // agent or skeleton instance); then JoinSkeletonInstance links the object
  // into the instance's post-processor list.
  bool BeginBind(Agent* agent, PlaybackController* controller);
  void JoinSkeletonInstance();

  // Frees the values and the chain.
  void Reset();
  // Undoes a bind: chain entries, key callbacks, instance and controller.
  void Detach();
  // Flags the joints the values drive in the instance (IK-driven).
  void MarkJoints();
  // The solve pass: the target and the loop check before the solve, the
  // solved joints into the values after it, the weights back to 0 after
  // the second pose pass. An object without a chain takes no part.
  // (virtual: the instance's pass-order tests log them)
  virtual void BeginIKPass();
  virtual void ReadSolvedJoints();
  virtual void ClearWeights();

  InverseKinematicsBase* mpPrevPostProcessor = nullptr;
  InverseKinematicsBase* mpNextPostProcessor = nullptr;
  Animation mAnimation;
  SkeletonInstance* mpSkeletonInstance = nullptr;
  Ptr<PlaybackController> mpController;
  Handle<PropertySet> mpAgentProps;
  IKChain* mpChain = nullptr; // owned
  float mLastTime = 0.0f;
  // In mpSkeletonInstance's post-processor list. A copy holds the instance
  // without being listed, and nothing tells it when the instance goes.
  bool mbListed = false;
};

// Inverse kinematics toward a target animation: the chain's end joint goes
// where that animation puts it. Keys "Target Node", "Chain Length" and
// "Match Rotation" of the agent's properties.
class InverseKinematics : public InverseKinematicsBase {
public:
  static constexpr char kMetaTypeName[] = "class InverseKinematics";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // One joint from the target joint up to the skeleton's root.
  struct ChainEntry {
    AnimationValueInterfaceBase* mpValue = nullptr; // the target animation's, or null
    SklNodeData* mpNodeData = nullptr;
    Transform mRestXform;
  };

  InverseKinematics() = default;
  // Takes its own lock on the target animation and the key settings.
  InverseKinematics(const InverseKinematics& other);
  ~InverseKinematics() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  void UpdateTarget() override;
  void ClearChainEntries() override { mChainEntries.clear(); }
  void Bind() override;
  static int MetaOperation_GetLength(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  // Authoring: the module template "module_inversekinematics.prop" with
  // the keys' defaults, under the game data folder's
  // "Properties\\Modules\\", left read-only; true when it was written. The
  // engine never calls it.
  static bool WriteModuleTemplate();
  static constexpr const char* kTemplateName = "module_inversekinematics.prop";

  void SetTargetNode(Symbol node) { mIKTargetNode = node; }
  void SetChainLength(int length) { mChainLength = length; }
  void SetMatchRotation(bool match) { mbMatchRotation = match; }

  HandleLock<Animation> mhTargetAnimation;
  Symbol mIKTargetNode = Symbol("root");
  int mChainLength = 1;
  bool mbMatchRotation = false;
  std::vector<ChainEntry> mChainEntries; // not reflected
};

// Inverse kinematics toward a node of an agent in the scene. Keys "Target
// Node", "Chain Length", "Attach Agent" and "Attach Node".
class InverseKinematicsAttach : public InverseKinematicsBase {
public:
  static constexpr char kMetaTypeName[] = "class InverseKinematicsAttach";
  static void InitMetaClassDescription(MetaClassDescription& description);

  InverseKinematicsAttach() = default;
  InverseKinematicsAttach(const InverseKinematicsAttach& other);
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  void UpdateTarget() override;
  void Bind() override;

  void SetTargetNode(Symbol node) { mIKTargetNode = node; }
  void SetChainLength(int length) { mChainLength = length; }
  // Authoring: "module_inversekinematicsattach.prop", as above.
  static bool WriteModuleTemplate();
  static constexpr const char* kTemplateName = "module_inversekinematicsattach.prop";

  void SetAttachAgent(Symbol agent) { mAttachAgent = agent; }
  void SetAttachNode(Symbol node) { mAttachNode = node; }

  Symbol mIKTargetNode = Symbol("root");
  Symbol mAttachAgent = Symbol("default");
  Symbol mAttachNode = Symbol("default");
  int mChainLength = 1;
};
