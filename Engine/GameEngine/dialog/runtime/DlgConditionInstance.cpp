/*
 * Evaluates dialog conditions at run time: visibility for node and child instances, and rule, time
 * and input condition instances that DlgConditionSetInstance builds from a set and evaluates
 * together. Visibility combines a rule, a died-off flag, a downstream look-ahead and a script. The
 * died-off flag is stored in the run's instance property set, so every run sharing that set sees
 * it. Time instances add scaled elapsed time only when evaluated. Input instances read flags from
 * a static map keyed by their ids, and a static change count lets inputs and sets reuse answers
 * until something changes. RegisterDlgConditionInstanceCreators must run before a condition's
 * CreateInstance can make these classes.
 */
#include "dialog/runtime/DlgConditionInstance.h"

#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DialogStateKeys.h"
#include "dialog/runtime/DlgContext.h"
#include "meta/propertyset/PropertySet.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"

#include <cstring>
#include <new>

// ------------------------------------------------------------- visibility

void DlgVisibilityConditionsOwnerInstance::RegisterStateKeys(DlgStatePropKeyOwner& keys, const DlgObjID& id) {
  keys.AddStateKey(id, DlgStatePropKeyOwner::kDiedOffKeyID, String(kDiedOffStateKeyText));
}

namespace {
// A null run gives null, so every died-off helper does nothing without a run.
PropertySet* DlgVisStateSet(const Ptr<DlgContext>& run) { return run ? run->GetInstanceProps() : nullptr; }

// A result text that hides the object: "false" or "nil" in any case.
bool DlgVisHidingResult(const String& text) {
  // For example, "FALSE" and "Nil" hide the object, while "0" and "" do not.
  return text.EqualsNoCase(String("false")) || text.EqualsNoCase(String("nil"));
}
} // namespace

bool DlgVisibilityConditionsOwnerInstance::HasDiedOffState(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run) {
  PropertySet* props = DlgVisStateSet(run);
  return props && props->ExistKey(keys.GetStateKey(DlgStatePropKeyOwner::kDiedOffKeyID), true);
}

void DlgVisibilityConditionsOwnerInstance::LoadDiedOff(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run) {
  if (PropertySet* props = DlgVisStateSet(run))
    props->GetKeyValue<bool>(keys.GetStateKey(DlgStatePropKeyOwner::kDiedOffKeyID), mbDiedOff, 1);
}

void DlgVisibilityConditionsOwnerInstance::SaveDiedOff(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run) {
  PropertySet* props = DlgVisStateSet(run);
  if (!props) return;
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  // kFindOrCreate makes the key on the first save. The value is then written through the key info
  // into holder.
  props->GetKeyInfo(keys.GetStateKey(DlgStatePropKeyOwner::kDiedOffKeyID), &info, &holder, PropertySet::kFindOrCreate);
  if (info) info->SetValue(holder, &mbDiedOff, GetMetaClassDescription<bool>());
}

void DlgVisibilityConditionsOwnerInstance::NoteExecuted(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run) {
  DlgVisibilityConditions* conditions = mpConditions.Get();
  // Objects whose conditions do not die off keep no died-off state.
  if (!conditions || !conditions->mbDiesOff) return;
  mbDiedOff = true;
  SaveDiedOff(keys, run);
}

namespace {
bool DlgVisHasScript(const DlgVisibilityConditions& conditions) {
  const String& script = conditions.mScriptVisCond;
  // For example, "  \n" counts as no script.
  return !script.empty() && script.find_first_not_of(" \t\r\n") != String::npos;
}
} // namespace

bool DlgVisibilityConditionsOwnerInstance::IsVisibleAnswerOnly() const {
  const DlgVisibilityConditions* conditions = mpConditions.Get();
  // An object with no conditions is visible.
  if (!conditions) return true;
  return !(conditions->mFlags.mFlags & DlgVisibilityConditions::kFlagHasRule) && !conditions->mbDiesOff &&
         conditions->mDownstreamVisCond.mNodeTypeFlags.mFlags == 0 && !DlgVisHasScript(*conditions);
}

bool DlgVisibilityConditionsOwnerInstance::IsVisible(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run) {
  DlgVisibilityConditions* conditions = mpConditions.Get();
  if (!conditions) return true;
  bool visible = true;
  // A stored flag replaces mbDiedOff. Without one, the member's own value stands.
  if (HasDiedOffState(keys, run)) LoadDiedOff(keys, run);
  if (conditions->mFlags.mFlags & DlgVisibilityConditions::kFlagHasRule)
    visible = conditions->GetRule()->TestConditions();
  if (conditions->mbDiesOff) visible = visible && !mbDiedOff;
  if (conditions->mDownstreamVisCond.mNodeTypeFlags.mFlags != 0) visible = visible && EvaluateDownstream();
  // Most objects have no script: tell that without copying the text.
  if (DlgVisHasScript(*conditions)) {
    String script = conditions->mScriptVisCond;
    script.TrimWhitespace();
    // Runs even when the object is already hidden.
    if (!std::strstr(script.c_str(), "return ")) script = String("return ") + script + String("\n");
    const DCArray<String> results = ScriptManager::ExecuteNoThread(script);
    // A single false or nil result hides the object. Other results leave the answer as computed
    // above.
    for (const String& text : results) {
      if (DlgVisHidingResult(text)) {
        visible = false;
        break;
      }
    }
  }
  return visible;
}

// ------------------------------------------------------ condition instances

bool DlgConditionInstanceRule::Evaluate(DlgContext*) {
  auto* condition = dynamic_cast<DlgConditionRule*>(mpCondition.Get());
  // A condition that is gone or is not a rule fails.
  return condition && condition->mRule.TestConditions();
}

DlgConditionInstanceTime::DlgConditionInstanceTime(DlgCondition* condition)
    : DlgConditionInstance(condition),
      mStamp(CycleTimer::Now()),
      mbTimeCondition(dynamic_cast<DlgConditionTime*>(condition) != nullptr) {
  // The instance starts inactive, so time counts only after SetActive(true) has reset the stamp.
  mbActive = false;
}

Pool& DlgConditionInstanceTime::GetPool() {
  return DeclareClassPool<DlgConditionInstanceTime>("DlgConditionInstanceTime", 256, 256);
}

void DlgConditionInstanceTime::SetActive(bool active) {
  mbActive = active;
  if (!active) return;
  // Activating restarts the count from zero. Deactivating keeps mElapsed.
  mStamp = CycleTimer::Now();
  mElapsed = 0.0f;
}

bool DlgConditionInstanceTime::Evaluate(DlgContext*) {
  auto* condition = mbTimeCondition ? static_cast<DlgConditionTime*>(mpCondition.Get()) : nullptr;
  // An indefinite condition never passes.
  if (!mbActive || mbPaused || !condition || condition->mDurationClass == DlgConditionTime::eIndefinitely) return false;
  const uint64_t now = CycleTimer::Now();
  // A reading from before the stamp adds nothing: the unsigned difference
  // would count as years.
  if (now < mStamp) return mElapsed >= condition->mSeconds;
  const uint64_t ticks = now - mStamp;
  // The stamp moves forward on every evaluation, so each interval is counted once.
  mStamp = now;
  // Cycles are converted to seconds, then scaled by the global time scale and by the first visible
  // scene's scale. For example, 0.5 s real time at scales 1.0 and 2.0 adds 1.0.
  float seconds = float(double(ticks) * CycleTimer::GetSecondsPerCycle() * double(FrameClock::GetTimeScale()));
  if (Scene* scene = Scene::GetFirstVisibleScene()) seconds *= scene->mTimeScale;
  mElapsed += seconds;
  return mElapsed >= condition->mSeconds;
}

void DlgConditionInstanceTime::Pause() {
  // Evaluating first banks the time up to the pause. Resume then restarts the stamp, so paused
  // time is skipped.
  Evaluate(nullptr);
  mbPaused = true;
}

void DlgConditionInstanceTime::Resume() {
  mbPaused = false;
  mStamp = CycleTimer::Now();
}

Map<int, bool>& DlgConditionInstanceInput::GetReceivedMap() {
  static Map<int, bool> sReceived;
  return sReceived;
}

UID::Generator& DlgConditionInstanceInput::GetGenerator() {
  static UID::Generator sGenerator;
  return sGenerator;
}

DlgConditionInstanceInput::DlgConditionInstanceInput(DlgCondition* condition)
    : DlgConditionInstance(condition), UID::Owner(GetGenerator()) {
  // The entry starts false, and the count moves so cached lookups are refreshed.
  GetReceivedMap().Set(miUniqueID, false);
  ++suChanges;
}

DlgConditionInstanceInput::~DlgConditionInstanceInput() {
  GetReceivedMap().erase(miUniqueID);
  ++suChanges;
}

bool DlgConditionInstanceInput::Evaluate(DlgContext*) {
  if (!mbActive) return false;
  // Every insert and erase in the map moves the count, so a pointer cached at the current count
  // still points at a live entry.
  if (muReceivedAt != suChanges) {
    mpReceived = GetReceivedMap().FindValue(miUniqueID);
    muReceivedAt = suChanges;
  }
  return mpReceived && *mpReceived;
}

void DlgConditionInstanceInput::SetActive(bool active) {
  mbActive = active;
  ++suChanges;
}

void DlgConditionInstanceInput::SetInputReceived(int32_t id, bool received) {
  // An unknown id is ignored, but the count still moves.
  if (bool* flag = GetReceivedMap().FindValue(id)) *flag = received;
  ++suChanges;
}

// ------------------------------------------------------------ condition sets

namespace {
DlgConditionInstance* DlgMakeTimeConditionInstance(DlgCondition& condition) {
  return new DlgConditionInstanceTime(&condition);
}
} // namespace

void RegisterDlgConditionInstanceCreators() {
  auto& creators = DlgInstanceFactories::Get().mConditionCreators;
  creators[GetMetaClassDescription<DlgConditionRule>()] = [](DlgCondition& c) -> DlgConditionInstance* {
    return new DlgConditionInstanceRule(&c);
  };
  creators[GetMetaClassDescription<DlgConditionTime>()] = &DlgMakeTimeConditionInstance;
  creators[GetMetaClassDescription<DlgConditionInput>()] = [](DlgCondition& c) -> DlgConditionInstance* {
    return new DlgConditionInstanceInput(&c);
  };
}

DlgConditionSetInstance::DlgConditionSetInstance(DlgConditionSet* set) {
  if (!set) return;
  bool slotFree = true;
  for (const Ptr<DlgCondition>& condition : set->mConditions) {
    if (!condition) continue;
    DlgConditionInstance* instance = nullptr;
    // The same instance the creator would make, in the set's own slot.
    if (slotFree && condition->FindInstanceCreator() == &DlgMakeTimeConditionInstance) {
      instance = ::new (static_cast<void*>(mTimeSlot)) DlgConditionInstanceTime(condition.Get());
      slotFree = false;
    } else {
      instance = condition->CreateInstance();
    }
    if (!instance) continue;
    // Each instance is activated as it is made, which starts a time instance's clock.
    instance->SetActive(true);
    mInstances.push_back(instance);
    if (DlgConditionInstanceInput* input = instance->AsInput()) {
      ++miInputCount;
      mpLastInput = input;
    }
  }
}

DlgConditionSetInstance::~DlgConditionSetInstance() {
  for (DlgConditionInstance* instance : mInstances) {
    // The slot's instance is destroyed in place without delete, because its memory belongs to the
    // set.
    if (static_cast<void*>(instance) == static_cast<void*>(mTimeSlot)) instance->~DlgConditionInstance();
    else delete instance;
  }
  mInstances.clear();
}

bool DlgConditionSetInstance::EvaluateEach(DlgContext* run) {
  const bool inputsOnly = HasInputsOnly();
  const uint64_t changes = DlgConditionInstanceInput::GetChangeCount();
  for (DlgConditionInstance* instance : mInstances) {
    // The first failure ends the pass, so later conditions are not evaluated this time.
    if (instance->Evaluate(run)) continue;
    // Only a set of inputs alone records the count. Evaluate then fails at once until the count
    // moves.
    if (inputsOnly) muInputsUnmetAt = changes;
    return false;
  }
  return true;
}

void DlgConditionSetInstance::PauseAll() {
  for (DlgConditionInstance* instance : mInstances) instance->Pause();
}

void DlgConditionSetInstance::ResumeAll() {
  for (DlgConditionInstance* instance : mInstances) instance->Resume();
}

void DlgConditionSetInstance::WarnExtraInputs() const {
  // One warning for each input past the first.
  for (int32_t i = 1; i < miInputCount; ++i)
    ConsoleHookPrint(0, nullptr, "Warning, DlgConditionSetInstance has > 1 input instances...\n");
}
