#pragma once
// The branch-dialog manager: the one owner of every running branch dialog
// and solo item. Scripts ask it to run, continue or stop instances by id;
// nothing starts at once: requests wait for the next per-frame step
// (Update), which first updates and removes finished instances and then
// starts what was requested. It also holds what all instances share: the
// behaviour bits for older content, the chore agent remap of exchange
// chores and the exchange-repeated script function. One object for the
// program's life (a function-local static); main thread only.
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "resource/Handle.h"

#include <cstdint>

class DialogInstance;
class DialogItem;
class DialogResource;
class PropertySet;

class DialogManager {
public:
  static constexpr char kMetaTypeName[] = "class DialogManager";
  // mBehaviorFlags: each bit is set by one script function and never
  // cleared.
  static constexpr int32_t kBCEnterItemBehavior = 0x1;
  static constexpr int32_t kBCItemExecuteBehavior = 0x2;
  static constexpr int32_t kBGChoreBehaviorVersion2 = 0x4;
  static constexpr int32_t kAllowDispTextForEmptyExchanges = 0x8;

  // A solo item requested since the last step; the manager owns the
  // instance.
  struct Pending {
    static constexpr char kMetaTypeName[] = "struct DialogManager::Pending";
    // Described by name only: a request lives until the next step.
    static void InitMetaClassDescription(MetaClassDescription&) {}
    DialogInstance* mpInstance = nullptr;
    String mItemName;
    String mBranchName; // always empty for solo items
  };

  // The one manager.
  static DialogManager& Get();

  // Start-up (dialog system 1): the runtime logic set stays loaded.
  static void Initialize();
  // Requests a dialog or a solo item of the resource by name (ignoring
  // case); the new instance id, or -1 with a console message.
  static int32_t Run(const Handle<DialogResource>& resource, const String& name, const String& branch);
  static int32_t RunByName(const String& resourceName, const String& name, const String& branch);
  // Requests that the running instance id run a dialog; false when the id
  // is not running.
  static bool Continue(int32_t id, const String& dialog, const String& branch);
  // Stops one instance, run request or pending item; false when the id
  // names none.
  static bool Stop(int32_t id);
  static void StopAll();
  // The per-frame step.
  static void Update();
  // Deletes every instance and request without end notifications.
  static void ClearInstances();
  static void Shutdown();
  // Empties "runtime_dialog_logic.prop": all dialog runtime state goes.
  static void ClearRuntimeState();

  static DialogInstance* GetDialogInstance(int32_t id);
  static int32_t GetInstanceID(const DialogInstance* instance);
  static DialogInstance* GetCurrentInstance();
  static bool IsAnyRunning();
  static bool IsPending(int32_t id);
  static Ptr<DialogItem> GetPendingSoloItem(int32_t id);
  static int32_t CountSoloItemInstances();
  static void CollectSoloItemInstanceIDs(DArray<int32_t>& ids);
  // The instance style idles belong to: the current dialog's, else the
  // only solo item's, else -1.
  static int32_t GetIdleInstanceID();
  static void AdvanceCurrentLine(int32_t id);
  static void AdvanceAllCurrentLines();
  static void SetChoreAgentRemap(const Map<String, String>& remap);
  static void SetExchangeRepeatedCallback(const String& functionName);
  // Runs name + "(" + id + ")" when a function name is set.
  static void CallExchangeRepeatedCallback(uint32_t exchangeID);
  // A runtime state key to drop at the next step if its set is then empty.
  static void QueueLogicKeyCheck(const String& key);
  // The handle of "runtime_dialog_logic.prop", made empty when missing.
  static Handle<PropertySet> GetLogicProps();

  // Shared state other parts of the runtime read (and the chore starters
  // write mChoreInstanceID).
  static int32_t GetBehaviorFlags() { return Get().mBehaviorFlags; }
  static void SetBehaviorFlag(int32_t bit) { Get().mBehaviorFlags |= bit; }
  static int32_t GetCurrentInstanceID() { return Get().mCurrentInstanceID; }
  static int32_t GetChoreInstanceID() { return Get().mChoreInstanceID; }
  static void SetChoreInstanceID(int32_t id) { Get().mChoreInstanceID = id; }
  static const Map<String, String>& GetChoreAgentRemap() { return Get().mChoreAgentRemap; }

  DialogManager(const DialogManager&) = delete;
  DialogManager& operator=(const DialogManager&) = delete;
  // Program exit: whatever shutdown left is deleted quietly.
  ~DialogManager();

  Map<int32_t, DialogInstance*> mInstances;
  Map<int32_t, Pending> mPending;
  DCArray<String> mLogicKeysToCheck;
  int32_t mRunRequestID = -1;
  DialogInstance* mpRunRequestInstance = nullptr;
  String mRunRequestDialog;
  String mRunRequestBranch;
  int32_t mbRunRequestContinues = 0;
  int32_t mBehaviorFlags = 0;
  int32_t mCurrentInstanceID = -1;
  int32_t mNextInstanceID = 1;
  int32_t mChoreInstanceID = 0;
  Map<String, String> mChoreAgentRemap;
  String mExchangeRepeatedCallback;

private:
  DialogManager() = default;
  int32_t NewInstanceID();
  bool IdInUse(int32_t id) const;
  void DropRunRequest();
  // Deletes the pending items' instances (not one the step has entered
  // as running) and empties mPending.
  void DropPending();
  void SetRunRequest(int32_t id, DialogInstance* instance, const String& dialog, const String& branch,
                     int32_t continues);
  void ProcessRunRequests();
};
