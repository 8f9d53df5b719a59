#pragma once
// An animation or a chore: the one of the two handles that is set. Declared
// below the script host: scripts push one (the chore's table when both are
// set) and property writes store one; the phoneme entries hold one. A locked
// value holds one lock on each resource it names, so the cache keeps them
// loaded; a copy of a locked value takes locks of its own, and each value
// gives back only the locks it took. Its description is the chores' (it
// needs both resource classes whole); conversions, text forms and loading
// are the chore work's.
#include "core/runtime/ComputedValue.h"
#include "resource/Handle.h"

class Animation;
class Chore;
class MetaClassDescription;

class AnimOrChore {
public:
  static constexpr char kMetaTypeName[] = "class AnimOrChore";
  static void InitMetaClassDescription(MetaClassDescription& description);

  AnimOrChore() = default;
  AnimOrChore(const AnimOrChore& other);
  AnimOrChore& operator=(const AnimOrChore& other);
  ~AnimOrChore() { Unlock(); }

  // Takes one lock on each named resource and sets the flag, unless the
  // value holds its locks already; Unlock gives them back.
  void Lock();
  void Unlock();

  // Each setter names one resource and forgets the other.
  void SetAnimation(const HandleBase& animation) {
    mhAnim = Handle<Animation>(animation);
    mhChore.Clear();
  }
  void SetChore(const HandleBase& chore) {
    mhChore = Handle<Chore>(chore);
    mhAnim.Clear();
  }

  // Neither handle names a resource that exists or can load.
  bool IsNull() const { return !Available(mhAnim) && !Available(mhChore); }
  // A handle refers to a loaded resource.
  bool IsValid() const { return mhAnim.IsLoaded() || mhChore.IsLoaded(); }
  // Unlocks (when locked) and empties both handles.
  void Clear() {
    Unlock();
    mhAnim.Clear();
    mhChore.Clear();
  }
  void LockResources() { Lock(); }
  // The animation's name, else the chore's, else empty.
  const String& GetName() const { return !mhAnim.IsEmpty() ? mhAnim.GetObjectName() : mhChore.GetObjectName(); }

  Handle<Animation> mhAnim;
  Handle<Chore> mhChore;
  bool mbLocked = false;

private:
  static bool Available(const HandleBase& h) { return !h.IsEmpty() && (h.IsLoaded() || h.HasLoader()); }
};

// Computed values of it switch at one half, handles and lock alike.
template <>
struct ComputedValueRules<AnimOrChore> : SwitchComputedValueRules<AnimOrChore> {};
