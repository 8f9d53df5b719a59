#pragma once
// A resource track of a chore. So far what an animation's chore operations
// read and write of it: its length, its flags and its control animation.
#include "animation/AnimationTypes.h"
#include "core/Flags.h"
#include "core/Symbol.h"

#include <cstdint>

class ChoreResource {
public:
  // mFlags: the track leaves out values of kind 4 (its agent's node).
  static constexpr int32_t kNoAgentNodeValues = 0x1;

  Animation& GetControlAnimation() { return mControlAnimation; }
  // A new keyed float of that name and value kind appended to the control
  // animation, which owns it.
  KeyframedValue<float>* AddControlValue(Symbol name, int kind);

  float mResLength = 0.0f;
  Flags mFlags;
  Animation mControlAnimation;
};

// The default of meta operation 2 (a chore resource's resource was set;
// the user data is the ChoreResource): makes the "time" (kind 1, 0 to the
// track's length) and "contribution" (kind 2, 0 to 1) control values that
// the control animation lacks, without keys. Installed by
// RegisterChoreAnimationOperations.
int EnsureTimeAndContributionValues(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    void* userData);
