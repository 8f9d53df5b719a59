/*
 * Plays looping idle chores, one slot at a time. IdleManager keeps IdleGroups by key. Each group
 * keeps one IdleInstance per slot number, and each instance tracks a current controller plus lists
 * of controllers fading in and fading out. Play starts the chore on a new controller at a rising
 * priority; the controller either takes the slot at once or fades in and takes it through
 * MakeCurrent when its fade-end callback fires. TransitionOut moves the current and fading-in
 * controllers to fading out, and OnFadeOutEnded drops each one when its fade finishes. Times and
 * styles come from the instance's overrides, then the slot's preference entry, then fixed
 * fallbacks.
 */
#include "chore/Idle.h"

#include "animation/controller/PlaybackController.h"
#include "app/GameEngine.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/runtime/Callbacks.h"
#include "meta/propertyset/PropertySet.h"

namespace {

using IdleCallback = Method1<IdleInstance, PlaybackController, Ptr<IdleInstance>>;

// Used when neither the override nor the slot's preference entry gives a real time, or when there
// are no preferences at all.
constexpr float kFallbackTime = 0.25f;
constexpr int32_t kFallbackPriority = 100;

// -1 means "take the slot's time". It is compared with a tolerance so that stored floats still
// match: -1.0000005 counts as default, -1.01 does not.
bool IsDefaultTime(float t) { return t >= -1.000001f && t <= -0.999999f; }
// Any time within 1e-6 of zero counts as a cut.
bool IsZeroTime(float t) { return t >= -1e-6f && t <= 1e-6f; }
// Only Linear gives a linear fade. Every other value, Ease included, gives the eased curve.
int FadeCurve(int32_t style) {
  return style == eIdleTransition_Linear ? PlaybackController::eFadeLinear : PlaybackController::eFadeEased;
}

// Takes every callback of this instance off the list.
void RemoveCallbacksOf(IdleInstance* instance, CallbackList& list) {
  FunctionBase* f = list.GetHead();
  while (f) {
    // The next link is read first, because the current node may be removed and deleted below.
    FunctionBase* next = f->mpNext;
    // A callback matches only if it has the IdleCallback type and targets this instance. Callbacks
    // of other owners on the same list are kept.
    if (dynamic_cast<IdleCallback*>(f) && f->GetTarget() == instance) {
      list.Remove(f);
      // A callback flagged as not owned by the list is only unlinked. Every other matching
      // callback is freed here, since the list no longer holds it after Remove.
      if (!(f->mCallFlags & kCallbackNotOwnedByList)) delete f;
    }
    f = next;
  }
}

// Stops and kills a controller the instance lets go of; none of its
// callbacks can reach the instance afterwards.
void StopAndKill(IdleInstance* instance, PlaybackController* controller) {
  if (!controller) return;
  // The callbacks are removed before Stop, so a fade end reported while stopping finds no callback
  // of this instance.
  RemoveCallbacksOf(instance, controller->mFadeEndCallbacks);
  controller->Stop();
  controller->Kill();
}

using TransitionField = IdleTransitionSettings IdleSlotDefaults::*;

// The pointer to member picks the in, transition or out settings. Example: override -1 and slot
// preference 0.5 give 0.5; both -1, or no preference entry, give 0.25.
float ResolveTime(const IdleSlotDefaults& overrides, int32_t slot, TransitionField field) {
  const float own = (overrides.*field).mTransitionTime;
  if (!IsDefaultTime(own)) return own;
  if (const IdleSlotDefaults* defaults = IdleSlotDefaults::ForSlot(slot)) {
    const float t = (defaults->*field).mTransitionTime;
    if (!IsDefaultTime(t)) return t;
  }
  return kFallbackTime;
}

// Same chain as ResolveTime, with Unset meaning "look further" and Ease as the last resort.
// Because of this, the result is never Unset.
int32_t ResolveStyle(const IdleSlotDefaults& overrides, int32_t slot, TransitionField field) {
  const int32_t own = (overrides.*field).mTransitionStyle;
  if (own != eIdleTransition_Unset) return own;
  if (const IdleSlotDefaults* defaults = IdleSlotDefaults::ForSlot(slot)) {
    const int32_t style = (defaults->*field).mTransitionStyle;
    if (style != eIdleTransition_Unset) return style;
  }
  return eIdleTransition_Ease;
}

} // namespace

// ---------------------------------------------------------------- slot defaults

IdleSlotDefaults* GetIdleSlotDefaults(PropertySet& set, Symbol key, bool searchParents) {
  // The typed search stops at a key of another type in any set it visits.
  return set.GetKeyValuePtr<IdleSlotDefaults>(key, searchParents);
}

// The table is built once, on the first call. Slot 1 maps to index 0 and slot 3 to "Idle Slot 2".
// Slot 0 or 12 gives null.
const String* GetIdleSlotKeyName(int32_t slot) {
  static const String sNames[11] = {
      "Idle Defaults: Background Slot", "Idle Defaults: Idle Slot 1", "Idle Defaults: Idle Slot 2",
      "Idle Defaults: Idle Slot 3",     "Idle Defaults: Idle Slot 4", "Idle Defaults: Idle Slot 5",
      "Idle Defaults: Idle Slot 6",     "Idle Defaults: Idle Slot 7", "Idle Defaults: Idle Slot 8",
      "Idle Defaults: Idle Slot 9",     "Idle Defaults: Idle Slot 10"};
  return slot >= 1 && slot <= 11 ? &sNames[slot - 1] : nullptr;
}

IdleSlotDefaults* IdleSlotDefaults::ForSlot(int32_t slot) {
  const String* key = GetIdleSlotKeyName(slot);
  Handle<PropertySet>* prefs = GameEngine::GetPreferences();
  // An unknown slot, missing preferences or an empty handle each give null, and callers then use
  // their fixed fallbacks.
  PropertySet* set = key && prefs && !prefs->IsEmpty() ? prefs->GetObject() : nullptr;
  // Parents are searched, so a slot entry inherited from a parent preference set also counts.
  return set ? GetIdleSlotDefaults(*set, Symbol(key->c_str()), true) : nullptr;
}

// ---------------------------------------------------------------- instances

IdleInstance::IdleInstance(int32_t slot) : mSlot(slot) {
  // With every override unset, all getters resolve from the preferences until a caller sets
  // mOverrides.
  mOverrides.SetUnset();
  // The base priority is read from the preferences now; it is read again at each MakeCurrent.
  mNextPriority = GetBasePriority();
}

// Controllers are stopped and their callbacks to this instance removed before the instance's
// memory goes away.
IdleInstance::~IdleInstance() { StopAll(); }

float IdleInstance::GetTransitionInTime() const {
  return ResolveTime(mOverrides, mSlot, &IdleSlotDefaults::mTransitionInDefault);
}
float IdleInstance::GetTransitionTime() const {
  return ResolveTime(mOverrides, mSlot, &IdleSlotDefaults::mTransitionDefault);
}
float IdleInstance::GetTransitionOutTime() const {
  return ResolveTime(mOverrides, mSlot, &IdleSlotDefaults::mTransitionOutDefault);
}
int32_t IdleInstance::GetTransitionInStyle() const {
  return ResolveStyle(mOverrides, mSlot, &IdleSlotDefaults::mTransitionInDefault);
}
int32_t IdleInstance::GetTransitionStyle() const {
  return ResolveStyle(mOverrides, mSlot, &IdleSlotDefaults::mTransitionDefault);
}
int32_t IdleInstance::GetTransitionOutStyle() const {
  return ResolveStyle(mOverrides, mSlot, &IdleSlotDefaults::mTransitionOutDefault);
}
int32_t IdleInstance::GetBasePriority() const {
  // kUnsetPriority means "fall through to the slot preference, then 100".
  if (mOverrides.mBasePriority != IdleSlotDefaults::kUnsetPriority) return mOverrides.mBasePriority;
  if (const IdleSlotDefaults* defaults = IdleSlotDefaults::ForSlot(mSlot))
    if (defaults->mBasePriority != IdleSlotDefaults::kUnsetPriority) return defaults->mBasePriority;
  return kFallbackPriority;
}

void IdleInstance::CancelTakeOvers() {
  // Only fading-in controllers carry MakeCurrent callbacks, so only they are scanned.
  // OnFadeOutEnded callbacks on fading-out controllers stay in place.
  for (int32_t i = 0; i < mFadingIn.size(); ++i) RemoveCallbacksOf(this, mFadingIn[i]->mFadeEndCallbacks);
}

void IdleInstance::Play(const Handle<Chore>& idle, int32_t style, float time) {
  // An empty handle, or one whose chore does not load, gives a transition out with the same style
  // and time.
  Chore* chore = idle.IsEmpty() ? nullptr : idle.GetObject();
  if (!chore) {
    TransitionOut(style, time);
    return;
  }
  // Whether the slot already plays decides between the "transition" settings and the "transition
  // in" settings.
  const bool playing = IsPlaying();
  if (style == eIdleTransition_Unset) style = playing ? GetTransitionStyle() : GetTransitionInStyle();
  // The zero test runs before a -1 time is resolved, so a slot time of 0 does not set Immediate
  // here; that case is caught after FadeIn below.
  if (IsZeroTime(time)) style = eIdleTransition_Immediate;
  // Example: Play(chore, 1, -1) on an idle slot whose in-time preference is 0.5 and style unset
  // resolves to Ease with 0.5 s.
  if (IsDefaultTime(time)) time = playing ? GetTransitionTime() : GetTransitionInTime();
  // A style outside the four changes nothing: cancelling the take-overs
  // first would leave the fading idles looping in the slot for ever.
  if (style < eIdleTransition_Unset || style > eIdleTransition_Ease) return;
  // Without this, an older fading-in idle could still take the slot through its callback after
  // this newer idle has started.
  CancelTakeOvers();
  Ptr<PlaybackController> controller(new PlaybackController);
  // Each new idle gets a priority above every earlier one, so an incoming fade layers on top. With
  // base 100, the first idle plays at 100 and the next is created at 101; when it takes the slot
  // it drops back to 100, and the next is created at 101 again.
  const int32_t priority = mNextPriority++;
  chore->CreateInstance(priority, nullptr, controller);
  // A cut: the controller plays and loops at once, and MakeCurrent kills every other controller of
  // the slot.
  if (style == eIdleTransition_Unset || style == eIdleTransition_Immediate) {
    controller->Play();
    controller->SetFlag(PlaybackController::kLooping);
    MakeCurrent(controller.Get());
    return;
  }
  // Kept in mFadingIn so that TransitionOut, StopAll or a later Play can reach the controller
  // before its fade ends.
  mFadingIn.Append(controller);
  // The callback is attached before FadeIn, so the fade's end hands this controller to
  // MakeCurrent.
  controller->mFadeEndCallbacks.PushBack(new IdleCallback(this, &IdleInstance::MakeCurrent));
  controller->FadeIn(time, FadeCurve(style));
  controller->SetFlag(PlaybackController::kLooping);
  // A fade with nothing to do (the slot's own time of 0, a negative time)
  // starts the controller at once and never reports its end: the idle
  // takes the slot now, as a cut would, instead of waiting for ever.
  if (!controller->HasFlag(PlaybackController::kFading)) MakeCurrent(controller.Get());
}

void IdleInstance::MakeCurrent(PlaybackController* controller) {
  // Holds the controller alive while mFadingIn, which may hold the only other reference, is
  // cleared below.
  Ptr<PlaybackController> keep(controller);
  // Removing its own callbacks makes the take-over happen only once, even when it is reached from
  // the fade-end list.
  RemoveCallbacksOf(this, controller->mFadeEndCallbacks);
  // The previous idle is killed outright rather than faded out, because by now the new idle has
  // fully faded in over it.
  if (mpCurrentIdle && mpCurrentIdle.Get() != controller) StopAndKill(this, mpCurrentIdle.Get());
  for (int32_t i = 0; i < mFadingIn.size(); ++i)
    if (mFadingIn[i].Get() != controller) StopAndKill(this, mFadingIn[i].Get());
  // The controller that takes the slot is also dropped from this list, since it becomes
  // mpCurrentIdle next.
  mFadingIn.Clear();
  mpCurrentIdle = controller;
  // Priority returns to the base, so the next Play again layers at base + 1.
  const int32_t base = GetBasePriority();
  controller->SetPriority(base);
  mNextPriority = base + 1;
}

void IdleInstance::TransitionOut(int32_t style, float time) {
  // Unlike Play, no zero-time check forces Immediate here; instead, Immediate forces u to 0 below.
  if (style == eIdleTransition_Unset) style = GetTransitionOutStyle();
  float u = 0.0f;
  if (style != eIdleTransition_Immediate) u = IsDefaultTime(time) ? GetTransitionOutTime() : time;
  // Example: TransitionOut(Linear, -0.5) gives u = -0.5, which cuts. TransitionOut(Immediate, 2)
  // gives u = 0, which also cuts.
  const bool cut = IsZeroTime(u) || u < 0.0f;
  // A time that cuts cuts whatever the style. Otherwise, as in Play, a
  // style outside the four changes nothing: cancelling the take-overs
  // first would leave the fading idles looping in the slot for ever.
  if (!cut && (style < eIdleTransition_Immediate || style > eIdleTransition_Ease)) return;
  CancelTakeOvers();
  if (cut) {
    // A cut kills the current and fading-in controllers; controllers already fading out are left
    // to finish.
    StopAndKill(this, mpCurrentIdle.Get());
    mpCurrentIdle = nullptr;
    for (int32_t i = 0; i < mFadingIn.size(); ++i) StopAndKill(this, mFadingIn[i].Get());
    mFadingIn.Clear();
    return;
  }
  if (mpCurrentIdle) {
    // The current idle joins the fading-in list, so the loop below fades both kinds the same way.
    mFadingIn.Append(mpCurrentIdle);
    mpCurrentIdle = nullptr;
  }
  for (int32_t i = 0; i < mFadingIn.size(); ++i) {
    PlaybackController* controller = mFadingIn[i].Get();
    controller->FadeOut(u, FadeCurve(style));
    // A controller with nothing left to fade (one whose fade-in has not
    // begun) stops and completes at once and would never report its fade's
    // end: keeping it would leave the slot playing for ever.
    if (!controller->HasFlag(PlaybackController::kFadingOut)) continue;
    // Only controllers that really fade get the callback and are tracked in mFadingOut.
    controller->mFadeEndCallbacks.PushBack(new IdleCallback(this, &IdleInstance::OnFadeOutEnded));
    mFadingOut.Append(mFadingIn[i]);
  }
  // Controllers that did not start fading are released here along with the rest of the list.
  mFadingIn.Clear();
}

void IdleInstance::OnFadeOutEnded(PlaybackController* controller) {
  // Keeps the controller alive while RemoveAt drops what may be its last reference.
  Ptr<PlaybackController> keep(controller);
  RemoveCallbacksOf(this, controller->mFadeEndCallbacks);
  for (int32_t i = 0; i < mFadingOut.size(); ++i) {
    if (mFadingOut[i].Get() == controller) {
      // RemoveAt shifts the later entries, so the loop stops at the first match.
      mFadingOut.RemoveAt(i);
      break;
    }
  }
}

// Kills every controller in all three places and leaves the instance empty, so IsPlaying becomes
// false.
void IdleInstance::StopAll() {
  StopAndKill(this, mpCurrentIdle.Get());
  mpCurrentIdle = nullptr;
  for (int32_t i = 0; i < mFadingOut.size(); ++i) StopAndKill(this, mFadingOut[i].Get());
  for (int32_t i = 0; i < mFadingIn.size(); ++i) StopAndKill(this, mFadingIn[i].Get());
  mFadingOut.Clear();
  mFadingIn.Clear();
}

// ---------------------------------------------------------------- groups

IdleInstance* IdleGroup::GetOrAdd(int32_t slot) {
  // operator[] inserts an empty Ptr for a new slot, which is then filled.
  Ptr<IdleInstance>& instance = mInstances[slot];
  if (!instance) instance = new IdleInstance(slot);
  return instance.Get();
}

IdleInstance* IdleGroup::FindInstance(int32_t slot) const {
  auto it = mInstances.find(slot);
  return it == mInstances.end() ? nullptr : it->second.Get();
}

void IdleGroup::TransitionOutAll(int32_t style, float time) {
  for (auto& [slot, instance] : mInstances)
    if (instance) instance->TransitionOut(style, time);
}

int32_t IdleGroup::CountActive() const {
  int32_t n = 0;
  // The bool adds 1 for each instance that has a current, fading-in or fading-out controller.
  for (const auto& [slot, instance] : mInstances) n += instance && instance->IsPlaying();
  return n;
}

bool IdleGroup::RemoveInstance(int32_t slot) {
  auto it = mInstances.find(slot);
  if (it == mInstances.end()) return false;
  IdleInstance* instance = it->second.Get();
  mInstances.erase(it);
  delete instance;
  return true;
}

void IdleGroup::RemoveAllInstances() {
  while (!mInstances.empty()) RemoveInstance(mInstances.begin()->first);
}

// ---------------------------------------------------------------- manager

IdleManager& IdleManager::Get() {
  // Built on the first call, so the manager only exists once something uses it.
  static IdleManager sManager;
  return sManager;
}

IdleGroup* IdleManager::Find(Symbol key) const {
  auto it = mGroups.find(key);
  return it == mGroups.end() ? nullptr : it->second.Get();
}

IdleGroup* IdleManager::AddGroup(Symbol key) {
  if (mGroups.count(key)) return nullptr;
  auto* group = new IdleGroup(key);
  mGroups[key] = group;
  return group;
}

IdleGroup* IdleManager::GetGroup(Symbol key, bool create) {
  IdleGroup* group = Find(key);
  return group || !create ? group : AddGroup(key);
}

bool IdleManager::Remove(Symbol key) {
  auto it = mGroups.find(key);
  if (it == mGroups.end()) return false;
  IdleGroup* group = it->second.Get();
  mGroups.erase(it);
  delete group;
  return true;
}

void IdleManager::Clear() {
  // The keys are copied first, because Remove erases entries from mGroups while the loop would
  // still be walking it.
  DCArray<Symbol> keys;
  for (const auto& [key, group] : mGroups) keys.Append(key);
  for (int32_t i = 0; i < keys.size(); ++i) Remove(keys[i]);
}

void IdleManager::PeriodicCall() {
  // Collected first for the same reason as in Clear: Remove erases from the map.
  DCArray<Symbol> quiet;
  for (const auto& [key, group] : mGroups)
    if (!group || group->CountActive() == 0) quiet.Append(key);
  for (int32_t i = 0; i < quiet.size(); ++i) Remove(quiet[i]);
}
