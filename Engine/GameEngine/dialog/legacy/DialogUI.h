#pragma once
// The dialog UI: the bridge between the branch-dialog runtime and the
// game's scripts. One object (a function-local static, made at the first
// use, joining the Periodic list then) holds nine callback lists that the
// runtime calls with the dialog instance id at every dialog event, the
// script reference of a dialog test function and the running timed texts,
// which it deletes once they have finished. Main thread only.
#include "core/FunctionBase.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"

#include <vector>

class DialogExchange;
class TimedText;

class DialogUI : public Periodic {
public:
  // The nine callback lists, in the order the object holds them.
  enum class Event {
    kNewChoice,
    kDlgBegin,
    kDlgEnd,
    kBranchBegin,
    kBranchEnd,
    kItemBegin,
    kItemEnd,
    kExchangeBegin,
    kExchangeEnd,
  };
  static constexpr int kEventCount = 9;

  // The one dialog UI.
  static DialogUI& Get();

  // Engine start-up (dialog system 1): makes the object, so it joins the
  // Periodic list before any timed text does.
  static void Initialize();
  // Deletes every timed text. Shutdown, closing all scenes and restoring a
  // save game (dialog system 1 only).
  static void Reset();

  // The list the scripts' setter for that event fills.
  static CallbackList& Callbacks(Event event);

  // Calls every callback of the list, head to tail, with the id (an int).
  static void OnNewChoice(int id);
  static void OnDlgBegin(int id);
  static void OnDlgEnd(int id);
  static void OnBranchBegin(int id);
  static void OnBranchEnd(int id);
  static void OnItemBegin(int id);
  static void OnItemEnd(int id);
  static void OnExchangeBegin(int id);
  static void OnExchangeEnd(int id);

  // The dialog test function: stored by reference, never called by the
  // engine. A name that names no global function logs "Lua Function " +
  // name + " can not be found!" and keeps none.
  static void SetDlgTestCallback(const String& name);
  // The script state is going away and its references with it: the
  // reference is forgotten without being released.
  static void ForgetDlgTestCallback();
  // 0 when none is held.
  static int GetDlgTestCallbackRef();

  // Appends a timed text presenting the exchange for the dialog instance.
  static void AddTimedText(int id, const Ptr<DialogExchange>& exchange);
  // The first timed text of the dialog instance, or null.
  static TimedText* FindTimedText(int id);
  // The dialog instance is being removed: every timed text of it ends its
  // subtitle, completes its generated chore and drops its waiting lines;
  // each stays listed until its own step marks it done.
  static void StopTimedTexts(int id);
  // The timed texts listed, in order.
  static const std::vector<TimedText*>& GetTimedTexts();

  // Deletes the timed texts that have finished, keeping the order of the
  // others.
  void PeriodicCall() override;

  ~DialogUI() override;

private:
  DialogUI() = default;
  void CallList(Event event, int id);

  CallbackList mCallbacks[kEventCount];
  int mDlgTestCallbackRef = 0;
  // Owned: deleted here.
  std::vector<TimedText*> mTimedTexts;
};

// The new-choice callback the dialog manager binds into every dialog
// instance it creates: DialogUI::OnNewChoice.
void DialogUINotifyNewChoice(int id);
// The item instance's call for an exchange without a chore:
// DialogUI::AddTimedText.
void DialogUIAddTimedText(int id, const Ptr<DialogExchange>& exchange);
