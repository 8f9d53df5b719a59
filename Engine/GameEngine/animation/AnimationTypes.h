#pragma once
#include "animation/values/AnimatedValueClasses.h"
#include "core/DCArray.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "meta/PendingType.h"
#include "resource/Handle.h"

#include <cstdint>

// Animation-playback types: inverse kinematics, the look-at value and the
// skeleton pose records as reflection needs them; and the resources the
// type registration names before the animation work builds them.

class Animation {
public:
  ENGINE_PENDING_META_TYPE("class Animation");
};
class Skeleton {
public:
  ENGINE_PENDING_META_TYPE("class Skeleton");
};
class SkeletonPose {
public:
  ENGINE_PENDING_META_TYPE("class SkeletonPose");
};
class ProceduralEyes {
public:
  ENGINE_PENDING_META_TYPE("class ProceduralEyes");
};

// The animated pose of a skeleton: its bones and its keys. The animation
// work gives its description (pending so far) and its evaluation; the two
// reflected records and the copy (every array copied deep) are here.
class SkeletonPoseValue : public AnimationValueInterfaceBase {
public:
  ENGINE_PENDING_META_TYPE("class SkeletonPoseValue");
  static void InitMetaClassDescription(MetaClassDescription& description);

  // One bone the value drives. The index is not described.
  struct BoneEntry {
    static constexpr char kMetaTypeName[] = "class SkeletonPoseValue::BoneEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);

    Symbol mName;
    ULong32 mFlags{0};
    int32_t mIndex = -1;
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
    ENGINE_PENDING_META_TYPE("class SkeletonPoseValue::Sample");

    float mTime = 0.0f;
    float mRecipTimeToNextSample = 1.0f;
    DCArray<Transform> mFastValues;
    DCArray<ValueEntry> mValues;
  };

  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<SkeletonPose>(); }
  // Fills a skeleton pose record; the pose work gives it. Nothing so far.
  void ComputeValue(void*, float, const float*) override {}

  DCArray<BoneEntry> mBones;
  DCArray<Sample> mSamples;
  int32_t mFastBoneCount = 0;
};

// The shared part of the inverse-kinematics values; kept out of streams.
class InverseKinematicsBase {
public:
  static constexpr char kMetaTypeName[] = "class InverseKinematicsBase";
  static void InitMetaClassDescription(MetaClassDescription& description);

  InverseKinematicsBase() = default;
  InverseKinematicsBase(const InverseKinematicsBase&) = default;
  virtual ~InverseKinematicsBase() = default;
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const = 0;
};

// Inverse kinematics toward a target animation. Its description is the
// animation work's; its copy (the one function-table entry given so far)
// takes its own lock on the target animation's record.
class InverseKinematics : public InverseKinematicsBase {
public:
  ENGINE_PENDING_META_TYPE("class InverseKinematics");
  static void InitMetaClassDescription(MetaClassDescription& description);

  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  HandleLock<Animation> mhTargetAnimation;
};

// Attaches a node to another through inverse kinematics. Its CreateValue is
// the animation work's; until then the node answers as the default.
class InverseKinematicsAttach : public InverseKinematicsBase {
public:
  static constexpr char kMetaTypeName[] = "class InverseKinematicsAttach";
  static void InitMetaClassDescription(MetaClassDescription& description);

  MetaClassDescription* GetConcreteMetaClassDescription() const override;
};

// The procedural look-at's value: nothing of it is stored.
class Procedural_LookAt_Value : public AnimatedValueInterface<Transform> {
public:
  static constexpr char kMetaTypeName[] = "class Procedural_LookAt_Value";
  static void InitMetaClassDescription(MetaClassDescription& description);

  MetaClassDescription* GetConcreteMetaClassDescription() const override;
};
