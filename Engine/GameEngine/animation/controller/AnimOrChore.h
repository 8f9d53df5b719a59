#pragma once
// An animation or a chore: the one of the two handles that is set. Declared
// below the script host: scripts push one (the chore's table when both are
// set) and property writes store one; the phoneme entries hold one. Its
// description and operations are the chore work's (pending so far), which
// completes the class here.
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
  bool mbLocked = false;
};
