#pragma once
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Quaternion.h"
#include "core/Range.h"
#include "core/SArray.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/MetaClassDescription.h"

#include <cstdint>

class Agent;
class Node;
class SkeletonInstance;
template <class T>
class Ptr;
template <class T>
class Handle;

// A joint's limits for inverse kinematics. The spelling of the type name is
// the file format's.
struct BoneContraints {
  static constexpr char kMetaTypeName[] = "class BoneContraints";
  static void InitMetaClassDescription(MetaClassDescription& description);

  enum : int32_t { eBoneType_Hinge = 0, eBoneType_Ball = 1 };
  static constexpr float kPi = 3.14159274f;

  int32_t mBoneType = eBoneType_Ball;
  Vector3 mHingeAxis{0.0f, 1.0f, 0.0f};
  SArray<TRange<float>, 3> mAxisRange{{TRange<float>(-kPi, kPi), TRange<float>(-kPi, kPi), TRange<float>(-kPi, kPi)}};
};

// The joints of a rig with their rest pose (resource, extension "skl").
// Read, written, copied and compared by the default operations.
class Skeleton {
public:
  static constexpr char kMetaTypeName[] = "class Skeleton";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Instances address the 512 unit weights of the pose mixer by bone index,
  // so a larger skeleton gets none.
  static constexpr int32_t kMaxEntries = 512;

  struct Entry {
    static constexpr char kMetaTypeName[] = "class Skeleton::Entry";
    static void InitMetaClassDescription(MetaClassDescription& description);

    Symbol mJointName;
    Symbol mParentName;
    int32_t mParentIndex = -1;
    float mBoneLength = 1.0f;  // set from mLocalPos at run time, never stored
    Vector3 mBoneVector;       // run time
    Quaternion mHomogenousRot; // run time
    Vector3 mLocalPos;
    Quaternion mLocalQuat;
    Transform mRestXform; // overwritten at run time
    Vector3 mGlobalTranslationScale{1.0f, 1.0f, 1.0f};
    Vector3 mLocalTranslationScale{1.0f, 1.0f, 1.0f};
    Vector3 mAnimTranslationScale{1.0f, 1.0f, 1.0f};
    Map<String, float> mResourceGroupMembership;
    BoneContraints mConstraints;
    Flags mFlags;
  };

  Skeleton() = default;
  Skeleton(const Skeleton&) = default;
  Skeleton& operator=(const Skeleton&) = default;

  // Index of the first entry with that joint name, -1 when none.
  int32_t FindEntryIndex(const Symbol& name) const;

  // The parent index an instance hangs entry i under: -1 for a root, for a
  // parent index outside the entries and for every joint whose parent chain
  // runs into a cycle (such joints hang under the instance's root node).
  int32_t GetUsableParentIndex(int32_t i) const;

  // Rest transforms, bone lengths and vectors and the homogeneous rotations
  // derived from the rest pose; once per skeleton object.
  void ComputeHomogenousInfo();
  bool IsHomogenousInfoComputed() const { return mbHomogenousInfoComputed; }

  // A new instance of this skeleton under parent (SkeletonInstance::Create).
  SkeletonInstance* CreateInstance(const Ptr<Agent>& agent, Node* parent, const Handle<Skeleton>& handle);

  DCArray<Entry> mEntries;

private:
  bool mbHomogenousInfoComputed = false;
};
