#pragma once
#include "core/LinkedList.h"

#include <cstdint>

struct MetaClassDescription;

// Callbacks: objects the engine calls with one typed value, given as the
// value's address and its type description. They sit in intrusive lists
// (CallbackList). The base class and the list need no type description, so
// code below the reflection layer (file requests) can hold and call them;
// the bound forms are in core/Callbacks.h.

// mCallFlags: a list that is emptied leaves such a callback alive (its owner
// deletes it).
inline constexpr uint16_t kCallbackNotOwnedByList = 0x1;

class FunctionBase : public ListNode<FunctionBase, 0> {
public:
  FunctionBase() = default;
  virtual ~FunctionBase() = default;
  FunctionBase(const FunctionBase&) = delete;
  FunctionBase& operator=(const FunctionBase&) = delete;

  virtual void* GetTarget() { return nullptr; }
  virtual bool Equals(const FunctionBase& other) const = 0;
  // The description of the value the callback takes.
  virtual MetaClassDescription* GetValueDescription() { return nullptr; }
  virtual void SetTarget(void*) {}
  virtual void Call(void* value, MetaClassDescription* valueDescription) {
    (void)value;
    (void)valueDescription;
  }

  uint16_t mCallMode = 0; // CallbackCallMode (core/Callbacks.h)
  uint16_t mCallFlags = 0;
};

// An intrusive list of callbacks that owns them: Clear (and destruction)
// deletes every callback without kCallbackNotOwnedByList and unlinks the
// others. Callbacks leave it through its own Remove (or Clear), which keeps
// every walk of CallAll in progress on its next callback.
class CallbackList : public LinkedList<FunctionBase, 0> {
public:
  CallbackList() = default;
  ~CallbackList() {
    Clear();
    for (Walk* walk = mpWalks; walk; walk = walk->mpOuter) walk->mbListGone = true;
  }
  CallbackList(const CallbackList&) = delete;
  CallbackList& operator=(const CallbackList&) = delete;

  // False, changing nothing, for a callback that is not linked. A walk
  // whose next callback this is moves on to the one after it.
  bool Remove(FunctionBase* callback) {
    for (Walk* walk = mpWalks; walk; walk = walk->mpOuter)
      if (walk->mpNext == callback) walk->mpNext = callback->mpNext;
    return LinkedList::Remove(callback);
  }

  // Deleting without regard to kCallbackNotOwnedByList is Clear's to do.
  void DeleteAll() = delete;

  void Clear() {
    while (FunctionBase* callback = GetHead()) {
      Remove(callback);
      if (!(callback->mCallFlags & kCallbackNotOwnedByList)) delete callback;
    }
  }

  // Takes off the first callback equal to probe (deleted unless the list
  // does not own it); false when none is.
  bool RemoveFirstEqual(const FunctionBase& probe) {
    for (FunctionBase* f = GetHead(); f; f = f->mpNext) {
      if (f->Equals(probe)) {
        Remove(f);
        if (!(f->mCallFlags & kCallbackNotOwnedByList)) delete f;
        return true;
      }
    }
    return false;
  }

  // Calls every callback, head first, with the value. The next callback is
  // read before each call, so one added at the end while the last callback
  // runs is first called by the next walk. A call may take any callback off
  // the list and delete it (itself, or one still to come, which is then not
  // called: a script a call resumes may end what waits on the same list) or
  // empty the list (the walk ends), or delete the list's owner and so the
  // list (the walk ends without touching it).
  void CallAll(void* value, MetaClassDescription* valueDescription) {
    Walk walk{nullptr, mpWalks, false};
    mpWalks = &walk;
    for (FunctionBase* callback = GetHead(); callback; callback = walk.mpNext) {
      walk.mpNext = callback->mpNext;
      callback->Call(value, valueDescription);
      if (walk.mbListGone) return;
    }
    mpWalks = walk.mpOuter;
  }

private:
  // A CallAll in progress; a call may start another walk of the same list.
  struct Walk {
    FunctionBase* mpNext;
    Walk* mpOuter;
    bool mbListGone;
  };
  Walk* mpWalks = nullptr;
};
