#pragma once
#include "animation/AnimationTypes.h"
#include "core/String.h"
#include "core/Vector.h"

struct MetaClassDescription;

// The procedural look-at: an animation that turns a host joint toward a
// target. What the reflection layer needs: the stored settings, the length
// of 1 second, the description and the "Use Private Node" key's setter. Its
// own Serialize, value creation, key callbacks and computation are the
// animation work's.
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
  Procedural_LookAt(const Procedural_LookAt& other) = default;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // The key callback of "Use Private Node" (value creation binds it to the
  // host agent's property set).
  void SetUsePrivateNode(const bool& use) { mbUsePrivateNode = use; }
  void SetForcedConstraintIndex(int32_t index) { mForcedConstraintIndex = index; }
  int32_t GetForcedConstraintIndex() const { return mForcedConstraintIndex; }

  String mHostNode;
  String mTargetAgent;
  String mTargetNode;
  Vector3 mTargetOffset;
  bool mbUsePrivateNode = false;
  int32_t mForcedConstraintIndex = -1;
};
