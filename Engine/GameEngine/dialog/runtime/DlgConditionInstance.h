#pragma once
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/UID.h"
#include "core/WeakPtr.h"
#include "dialog/ids/DlgObjID.h"
#include "dialog/runtime/DlgInlineList.h"

#include <cstdint>
#include <vector>

class DlgCondition;
class DlgConditionSet;
class DlgContext;
class DlgStatePropKeyOwner;
class DlgVisibilityConditions;

// The visibility part of node and child instances: whether the object is
// visible to the run, and the died-off flag that an object whose conditions
// die off keeps in the run's instance property set.
class DlgVisibilityConditionsOwnerInstance {
public:
  DlgVisibilityConditionsOwnerInstance() = default;
  explicit DlgVisibilityConditionsOwnerInstance(DlgVisibilityConditions* conditions) : mpConditions(conditions) {}
  virtual ~DlgVisibilityConditionsOwnerInstance() = default;

  // Rule, died off, downstream look-ahead and script, in that order.
  virtual bool IsVisible(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run);
  // Whether IsVisible would do nothing but answer: no rule, script or
  // downstream look-ahead to run, no died-off state to read.
  bool IsVisibleAnswerOnly() const;
  // The downstream look-ahead; node and child instances override it.
  virtual bool EvaluateDownstream() { return true; }

  // Gives the object its died-off key unless it has one.
  static void RegisterStateKeys(DlgStatePropKeyOwner& keys, const DlgObjID& id);
  bool HasDiedOffState(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run);
  void LoadDiedOff(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run);
  void SaveDiedOff(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run);
  // Called once the object has been executed: an object that dies off is
  // hidden from then on for every run that shares the state set.
  void NoteExecuted(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& run);

  bool mbDiedOff = false;
  WeakPtr<DlgVisibilityConditions> mpConditions;
};

class DlgConditionInstanceInput;

// The running state of one condition.
class DlgConditionInstance {
public:
  explicit DlgConditionInstance(DlgCondition* condition) : mpCondition(condition) {}
  DlgConditionInstance(const DlgConditionInstance&) = delete;
  DlgConditionInstance& operator=(const DlgConditionInstance&) = delete;
  virtual ~DlgConditionInstance() = default;

  // The run is lent for the call (a Wait passes itself every frame: no
  // reference is taken).
  virtual bool Evaluate(DlgContext* run) = 0;
  virtual void SetActive(bool active) { mbActive = active; }
  virtual void Pause() {}
  virtual void Resume() {}
  // The instance as an input instance, or null.
  virtual DlgConditionInstanceInput* AsInput() { return nullptr; }

  bool mbActive = true;
  WeakPtr<DlgCondition> mpCondition;
};

// Passes while its rule's conditions hold.
class DlgConditionInstanceRule : public DlgConditionInstance {
public:
  using DlgConditionInstance::DlgConditionInstance;
  bool Evaluate(DlgContext* run) override;
};

// Passes once its time has run: time counts only while someone evaluates,
// scaled by the time scales in force at each evaluation.
class DlgConditionInstanceTime : public DlgConditionInstance {
public:
  explicit DlgConditionInstanceTime(DlgCondition* condition);
  // Asked every frame by the Waits that hold runs: pooled, as they are.
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
  bool Evaluate(DlgContext* run) override;
  void SetActive(bool active) override;
  void Pause() override;
  void Resume() override;

  uint64_t mStamp = 0;
  float mElapsed = 0.0f;
  bool mbPaused = false;
  // Whether the condition is a time condition, settled once: the object's
  // type cannot change, only whether it still lives.
  bool mbTimeCondition = false;
};

// Passes once the game reports its input (a choice selected).
class DlgConditionInstanceInput : public DlgConditionInstance, public UID::Owner {
public:
  explicit DlgConditionInstanceInput(DlgCondition* condition);
  ~DlgConditionInstanceInput() override;
  bool Evaluate(DlgContext* run) override;
  void SetActive(bool active) override;
  DlgConditionInstanceInput* AsInput() override { return this; }

  // Stores the flag of a live input instance; other ids are ignored.
  static void SetInputReceived(int32_t id, bool received);
  // Every live input instance's id with its received flag. Entries are
  // made and erased with the instances, and flags change only through
  // SetInputReceived.
  static Map<int, bool>& GetReceivedMap();
  static UID::Generator& GetGenerator();

  // Moves on whenever an input instance's answer may change: an instance
  // made, destroyed or (de)activated, or a flag stored.
  static uint64_t GetChangeCount() { return suChanges; }

private:
  static inline uint64_t suChanges = 1;
  // The flag's map entry as found at change count muReceivedAt: a choice
  // on offer is asked every frame, and map entries stay put until erased.
  bool* mpReceived = nullptr;
  uint64_t muReceivedAt = 0;
};

// The instances of every condition of one set, evaluated together; the
// base of the choice and wait-node instances.
class DlgConditionSetInstance {
public:
  explicit DlgConditionSetInstance(DlgConditionSet* set);
  DlgConditionSetInstance(const DlgConditionSetInstance&) = delete;
  DlgConditionSetInstance& operator=(const DlgConditionSetInstance&) = delete;
  virtual ~DlgConditionSetInstance() = 0;

  // True when every condition passes (an empty set passes).
  bool Evaluate(DlgContext* run) {
    if (HasInputsOnly() && muInputsUnmetAt == DlgConditionInstanceInput::GetChangeCount()) return false;
    return EvaluateEach(run);
  }
  // Whether every condition is an input (and there is one): such a set's
  // answer changes only with the input change count.
  bool HasInputsOnly() const { return miInputCount > 0 && size_t(miInputCount) == mInstances.size(); }
  void PauseAll();
  void ResumeAll();
  // The last input instance's id; warns when the set has more than one.
  bool GetInputInstanceID(int32_t& id) {
    WarnIfExtraInputs();
    id = mpLastInput ? mpLastInput->miUniqueID : UID::InvalidID();
    return mpLastInput != nullptr;
  }
  // Its warning alone, for a caller that does not need the id. Inline: a
  // Wait asks every frame.
  void WarnIfExtraInputs() const {
    if (miInputCount > 1) WarnExtraInputs();
  }

  // Owned, in the order of the set's conditions; made with the set.
  DlgInlineList<DlgConditionInstance*> mInstances;

private:
  bool EvaluateEach(DlgContext* run);
  void WarnExtraInputs() const;

  // The inputs among mInstances, counted once: a Wait asks every frame.
  int32_t miInputCount = 0;
  // Where the set's first time condition lives when the standard creator
  // would make it: beside the list that a Wait reads every frame, where a
  // block of its own would cost one more cache line per waiting run.
  alignas(DlgConditionInstanceTime) unsigned char mTimeSlot[sizeof(DlgConditionInstanceTime)];
  DlgConditionInstanceInput* mpLastInput = nullptr;
  // A set of inputs alone that failed at this input change count fails
  // again until the count moves: an offered choice is asked every frame.
  uint64_t muInputsUnmetAt = 0;
};

// Fills the model's condition creators with the three instance classes.
void RegisterDlgConditionInstanceCreators();
