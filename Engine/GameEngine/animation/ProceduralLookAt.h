#pragma once
#include "meta/PendingType.h"

struct MetaClassDescription;

// The procedural look-at. Only its per-bone limits record is here so far;
// the animation work completes the class.
class Procedural_LookAt {
public:
  ENGINE_PENDING_META_TYPE("class Procedural_LookAt");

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
};
