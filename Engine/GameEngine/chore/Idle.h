#pragma once
// Idles: looping chores that keep an agent alive while nothing else drives
// it. The idle manager owns the idle groups by key; a group holds one idle
// instance per numbered slot; an instance plays at most one idle at a time
// and switches between idles with the slot's transitions. Slot defaults come
// from the preferences ("Idle Defaults: ..." keys). Main thread only.
#include "chore/ChoreTypes.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "resource/Handle.h"

#include <cstdint>

class Chore;
class PlaybackController;
class PropertySet;

// Transition styles of idle slots.
enum IdleTransitionStyle : int32_t {
  eIdleTransition_Unset = 1,
  eIdleTransition_Immediate = 2,
  eIdleTransition_Linear = 3,
  eIdleTransition_Ease = 4,
};

// The set's IdleSlotDefaults value of the key, by address (changes through
// it change the set's value): a key of another type hides its parents' value;
// without the key and with parent search, each parent in order, recursively.
IdleSlotDefaults* GetIdleSlotDefaults(PropertySet& set, Symbol key, bool searchParents);

// The preference key of slot 1 ("Idle Defaults: Background Slot") to 11
// ("Idle Defaults: Idle Slot 10"); null for any other slot.
const String* GetIdleSlotKeyName(int32_t slot);

class IdleInstance {
public:
  // Overrides all unset; the next idle starts at the resolved base priority.
  explicit IdleInstance(int32_t slot);
  // StopAll.
  ~IdleInstance();
  IdleInstance(const IdleInstance&) = delete;
  IdleInstance& operator=(const IdleInstance&) = delete;

  // Starts the chore in the slot with a style (1 takes the slot's) and a
  // time (-1 takes the slot's, about 0 cuts). An empty or unloadable chore
  // transitions the slot out instead.
  void Play(const Handle<Chore>& idle, int32_t style, float time);
  // Fades out (or cuts) the current and fading-in idles.
  void TransitionOut(int32_t style, float time);
  // The controller takes the slot: every other current or fading-in idle is
  // killed. Also the fade-end callback of fading-in idles.
  void MakeCurrent(PlaybackController* controller);
  // The fade-end callback of fading-out idles.
  void OnFadeOutEnded(PlaybackController* controller);
  // Stops and kills every controller of the slot.
  void StopAll();

  bool IsPlaying() const { return mpCurrentIdle || mFadingIn.size() > 0 || mFadingOut.size() > 0; }

  // The resolved settings: the override, else the slot's preference value,
  // else 0.25 s, ease, priority 100.
  float GetTransitionInTime() const;
  float GetTransitionTime() const;
  float GetTransitionOutTime() const;
  int32_t GetTransitionInStyle() const;
  int32_t GetTransitionStyle() const;
  int32_t GetTransitionOutStyle() const;
  int32_t GetBasePriority() const;

  IdleSlotDefaults mOverrides;
  Ptr<PlaybackController> mpCurrentIdle;
  DCArray<Ptr<PlaybackController>> mFadingIn;
  DCArray<Ptr<PlaybackController>> mFadingOut;
  int32_t mNextPriority = 0;
  int32_t mSlot = 0;

private:
  // Takes this instance's callbacks off the fade-end list of every
  // fading-in controller: a scheduled take-over is cancelled.
  void CancelTakeOvers();
};

class IdleGroup {
public:
  explicit IdleGroup(Symbol name) : mName(name) {}
  // Destroys every instance.
  ~IdleGroup() { RemoveAllInstances(); }
  IdleGroup(const IdleGroup&) = delete;
  IdleGroup& operator=(const IdleGroup&) = delete;

  // The slot's instance, made when missing.
  IdleInstance* GetOrAdd(int32_t slot);
  IdleInstance* FindInstance(int32_t slot) const;
  // TransitionOut on every instance, in slot order.
  void TransitionOutAll(int32_t style, float time);
  // The instances that play.
  int32_t CountActive() const;
  bool RemoveInstance(int32_t slot);
  void RemoveAllInstances();

  Symbol mName;
  Map<int, Ptr<IdleInstance>> mInstances;
};

class IdleManager final : public Periodic {
public:
  // The one manager, joined to the per-frame list at its first use.
  static IdleManager& Get();

  IdleGroup* Find(Symbol key) const;
  // Null when the key is taken (the group there stays).
  IdleGroup* AddGroup(Symbol key);
  IdleGroup* GetGroup(Symbol key, bool create);
  bool Remove(Symbol key);
  void Clear();
  // Drops the groups in which nothing plays.
  void PeriodicCall() override;

  Map<Symbol, Ptr<IdleGroup>, std::less<Symbol>> mGroups;

private:
  IdleManager() = default;
  ~IdleManager() override { Clear(); }
};
