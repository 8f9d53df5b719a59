#pragma once
// An animated value naming either an animation or a chore, declared below
// the script host: scripts push one (the chore's table when both are set)
// and property writes store one. The chores work completes the class here
// (its description, mixer and operations).
#include "meta/PendingType.h"
#include "resource/Handle.h"

class Animation;
class Chore;

class AnimOrChore {
public:
  ENGINE_PENDING_META_TYPE("class AnimOrChore");

  // Each setter names one resource and forgets the other.
  void SetAnimation(const HandleBase& animation) {
    mhAnim = Handle<Animation>(animation);
    mhChore.Clear();
  }
  void SetChore(const HandleBase& chore) {
    mhChore = Handle<Chore>(chore);
    mhAnim.Clear();
  }

  Handle<Animation> mhAnim;
  Handle<Chore> mhChore;
};
