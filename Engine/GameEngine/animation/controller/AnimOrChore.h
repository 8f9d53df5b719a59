#pragma once
// An animation or a chore: the one of the two handles that is set. Declared
// below the script host: scripts push one (the chore's table when both are
// set) and property writes store one; the phoneme entries hold one. A locked
// value holds one lock on each resource it names, so the cache keeps them
// loaded; a copy of a locked value takes locks of its own, and each value
// gives back only the locks it took. Its description is the chores' (it
// needs both resource classes whole), with the conversions, text forms and
// loading.
#include "core/runtime/ComputedValue.h"
#include "resource/Handle.h"

class Animation;
class Chore;
struct MetaClassDescription;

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

  // Each setter gives back the locks the value holds, then names one
  // resource and forgets the other.
  void SetAnimation(const HandleBase& animation) {
    Unlock();
    mhAnim = Handle<Animation>(animation);
    mhChore.Clear();
  }
  void SetChore(const HandleBase& chore) {
    Unlock();
    mhChore = Handle<Chore>(chore);
    mhAnim.Clear();
  }
  // By the name's extension, exactly: "chore" names a chore, "anm" an
  // animation, anything else neither (found or made in the cache, not
  // loaded).
  void SetByName(const String& name);

  // Neither handle names a resource that is loaded or loads now (the
  // query loads it).
  bool IsNull() const;
  bool IsValid() const;
  // The length, the object and the type description of the first
  // available handle, the animation first (0, null, and the chore's
  // description when neither is). The chore layer defines them: they need
  // both resource classes whole.
  float GetLength() const;
  void* GetObject() const;
  MetaClassDescription* GetTypeDescription() const;
  // The names, compared exactly.
  bool operator==(const AnimOrChore& other) const { return GetName() == other.GetName(); }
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
  // Loaded, or loaded now by the query; a missing file is not available.
  static bool Available(const HandleBase& h);
};

// Computed values of it switch at one half, handles and lock alike.
template <>
struct ComputedValueRules<AnimOrChore> : SwitchComputedValueRules<AnimOrChore> {};
