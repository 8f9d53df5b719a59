/*
 * Tracks the single branch-dialog manager's instances in three places, keyed by ids from one
 * wrapping counter: running instances (mInstances), one waiting dialog request (the mRunRequest
 * fields, id -1 when empty) and solo items waiting to start (mPending). Run and Continue only
 * record requests. Update, the per-frame step, updates running instances, removes and deletes
 * finished ones with their DialogUI notifications, then calls ProcessRunRequests, which moves
 * requests into mInstances and starts them. A new-dialog request and each pending item own their
 * instance until it starts; after that mInstances owns it, and a continue request points at an
 * instance mInstances already owns. Look-ups search all three places, so an id answers as soon as
 * Run returns it.
 */
#include "dialog/legacy/DialogManager.h"

#include "dialog/legacy/DialogElementInstance.h"
#include "dialog/legacy/DialogInstance.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/legacy/data/DialogResource.h"
#include "dialog/runtime/DlgManager.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "script/ScriptManager.h"

#include <climits>
#include <iterator>
#include <vector>

namespace {

// Name of the property set that holds dialog runtime state; GetLogicProps finds or creates it, so
// it exists after the first call.
constexpr const char* kDialogManagerLogicSetName = "runtime_dialog_logic.prop";

// Sets the purgeable flag to true on the logic set's handle info when the handle has one;
// Initialize and Shutdown each call it before any other work.
void DialogManagerMarkLogicSetKept() {
  Handle<PropertySet> logic = DialogManager::GetLogicProps();
  if (HandleObjectInfo* info = logic.GetHandleObjectInfo()) info->SetPurgeable(true);
}

} // namespace

// The object is created on the first call and destroyed at program exit; every static member
// reaches the manager's state through it.
DialogManager& DialogManager::Get() {
  static DialogManager sManager;
  return sManager;
}

DialogManager::~DialogManager() { ClearInstances(); }

Handle<PropertySet> DialogManager::GetLogicProps() {
  return PropertySet::FindOrCreate(String(kDialogManagerLogicSetName));
}

void DialogManager::Initialize() { DialogManagerMarkLogicSetKept(); }

// Marks the set, deletes all instances and requests quietly through ClearInstances, then empties
// the logic set's contents; the set object itself is not removed.
void DialogManager::Shutdown() {
  DialogManagerMarkLogicSetKept();
  ClearInstances();
  ClearRuntimeState();
}

// A handle without an object leaves nothing to clear.
void DialogManager::ClearRuntimeState() {
  Handle<PropertySet> logic = GetLogicProps();
  if (PropertySet* set = logic.GetObject()) set->Clear();
}

bool DialogManager::IdInUse(int32_t id) const {
  // The waiting request and the pending solo items hold ids too: after the
  // counter wraps, handing one of them out again would give two instances
  // one id.
  return mInstances.FindValue(id) || mPending.FindValue(id) || (mRunRequestID != -1 && mRunRequestID == id);
}

// Scans forward from mNextInstanceID past every id in use, wrapping INT_MAX to 1, so ids stay
// positive and are never -1 or 0. Example: next is INT_MAX and INT_MAX is running; the loop moves
// to 1, and if 1 is free it is returned and next becomes 2.
int32_t DialogManager::NewInstanceID() {
  while (IdInUse(mNextInstanceID)) mNextInstanceID = mNextInstanceID == INT_MAX ? 1 : mNextInstanceID + 1;
  const int32_t id = mNextInstanceID;
  mNextInstanceID = id == INT_MAX ? 1 : id + 1;
  return id;
}

void DialogManager::DropRunRequest() {
  // A continue request's instance belongs to mInstances: only a new
  // instance is the request's to delete.
  if (mRunRequestID != -1 && !mbRunRequestContinues) delete mpRunRequestInstance;
  // An id of -1 marks the slot empty; the other fields are reset so no stale instance pointer
  // remains.
  SetRunRequest(-1, nullptr, String(), String(), 0);
}

// Only writes the five request fields and deletes nothing, so callers drop a waiting new-dialog
// request before replacing it.
void DialogManager::SetRunRequest(int32_t id, DialogInstance* instance, const String& dialog, const String& branch,
                                  int32_t continues) {
  mRunRequestID = id;
  mpRunRequestInstance = instance;
  mRunRequestDialog = dialog;
  mRunRequestBranch = branch;
  mbRunRequestContinues = continues;
}

// Only allocates and records the request; nothing runs until the next Update.
int32_t DialogManager::Run(const Handle<DialogResource>& resource, const String& name, const String& branch) {
  DialogResource* res = resource.GetObject();
  if (!res) {
    DialogSystemMessage(String("Invalid handle to DialogResource") + "\n");
    return -1;
  }
  // A name must match exactly one thing, a dialog or a solo item. Both or neither is rejected
  // before an id is taken, so a failed call uses up no id.
  const bool isDialog = bool(res->FindDialog(name));
  const bool isSolo = bool(res->FindSoloItem(name, false));
  if (isDialog == isSolo) {
    DialogSystemMessage(String("Error: Dialog resource \"") + resource.GetObjectName() +
                        (isDialog ? "\" has both a dialog and solo item with name \""
                                  : "\" has neither a dialog nor solo item with name \"") +
                        name + "\"\n");
    return -1;
  }
  DialogManager& m = Get();
  const int32_t id = m.NewInstanceID();
  // The instance gets the dialog UI's new-choice notifier and the resource handle; its id is
  // written in before it is stored anywhere.
  auto* instance = new DialogInstance(&DialogUINotifyNewChoice, resource);
  instance->mInstanceID.mID = id;
  // A dialog request stops the current instance, which ends at a later Update once it reports
  // finished. It also replaces a waiting new-dialog request and deletes that request's instance. A
  // waiting continue request is simply overwritten, because mInstances owns its instance.
  if (isDialog) {
    if (GetDialogInstance(m.mCurrentInstanceID)) Stop(m.mCurrentInstanceID);
    if (m.mRunRequestID != -1 && !m.mbRunRequestContinues) m.DropRunRequest();
    m.SetRunRequest(id, instance, name, branch, 0);
  } else {
    // Solo items queue side by side, each owning its instance; the branch argument is not kept for
    // them.
    m.mPending[id] = Pending{instance, name, String()};
  }
  // The id is valid at once: GetDialogInstance finds it in the request slot or in mPending.
  return id;
}

int32_t DialogManager::RunByName(const String& resourceName, const String& name, const String& branch) {
  return Run(Handle<DialogResource>(resourceName), name, branch);
}

// Only an id running in mInstances with a non-null instance can continue; requests and pending
// items answer false.
bool DialogManager::Continue(int32_t id, const String& dialog, const String& branch) {
  DialogManager& m = Get();
  DialogInstance** found = m.mInstances.FindValue(id);
  if (!found || !*found) return false;
  DialogInstance* instance = *found;
  DialogDialogInstance* active = instance->GetActiveDialogInstance();
  // Asking the current instance for the dialog it already has active (names compared without case)
  // only logs and reports success; no request is made.
  if (active && id == m.mCurrentInstanceID && active->GetElement() &&
      active->GetElement()->mName.EqualsNoCase(dialog)) {
    DialogSystemMessage(String("trying to run dialog twice\n"));
    return true;
  }
  // A waiting new-dialog request is dropped with its instance. A waiting continue request is
  // replaced, so the last continue before Update wins.
  if (m.mRunRequestID != -1 && !m.mbRunRequestContinues) m.DropRunRequest();
  m.SetRunRequest(id, instance, dialog, branch, 1);
  return true;
}

// Looks in running instances, then the request slot, then pending items, and acts on the first
// match.
bool DialogManager::Stop(int32_t id) {
  DialogManager& m = Get();
  if (DialogInstance** found = m.mInstances.FindValue(id)) {
    // A running instance is only told to stop; Update removes and deletes it once it reports
    // finished. A null entry still counts as found.
    if (*found) (*found)->Stop();
    return true;
  }
  // -1 is the empty request slot's mark, not a request.
  if (id != -1 && id == m.mRunRequestID) {
    m.DropRunRequest();
    return true;
  }
  // A pending item never started, so its instance is deleted and its entry erased at once.
  if (Pending* pending = m.mPending.FindValue(id)) {
    delete pending->mpInstance;
    m.mPending.erase(id);
    return true;
  }
  return false;
}

void DialogManager::StopAll() {
  DialogManager& m = Get();
  // Snapshot the instances: a script an end callback runs may request more.
  std::vector<DialogInstance*> running;
  for (auto& [id, instance] : m.mInstances)
    if (instance) running.push_back(instance);
  for (DialogInstance* instance : running) instance->Stop();
  // Requests and pending items are thrown away without starting; running instances end through
  // their own finish at a later Update.
  m.DropRunRequest();
  m.DropPending();
}

// Swapping first leaves mPending empty before any instance is deleted, and the loop walks the
// detached map.
void DialogManager::DropPending() {
  Map<int32_t, Pending> pending;
  pending.swap(mPending);
  // An item the step is starting is running already: mInstances owns it.
  for (auto& [id, entry] : pending)
    if (!mInstances.FindValue(id)) delete entry.mpInstance;
}

// Order: requests and pending items go first, then running instances are detached by a swap and
// deleted. No Stop call and no DialogUI end notification is made.
void DialogManager::ClearInstances() {
  DialogManager& m = Get();
  m.DropRunRequest();
  m.DropPending();
  Map<int32_t, DialogInstance*> instances;
  instances.swap(m.mInstances);
  for (auto& [id, instance] : instances) delete instance;
  // The remap and current id reset along with the instances; behaviour flags and the
  // exchange-repeated callback name stay.
  m.mChoreAgentRemap.clear();
  m.mCurrentInstanceID = -1;
}

void DialogManager::Update() {
  // Under dialog system version 2 this step does nothing, so queued keys and requests keep
  // waiting.
  if (IsDialogSystemVersion2()) return;
  DialogManager& m = Get();

  // The key queue is copied and cleared before the checks, so keys queued after this point wait
  // for the next step.
  if (m.mLogicKeysToCheck.mSize > 0) {
    Handle<PropertySet> logic = GetLogicProps();
    DCArray<String> keys;
    keys = m.mLogicKeysToCheck;
    m.mLogicKeysToCheck.Clear();
    if (PropertySet* set = logic.GetObject()) {
      for (int32_t i = 0; i < keys.mSize; ++i) {
        const Symbol key(keys[i]);
        // Only keys holding a nested PropertySet are tested, and such a set is removed when it has
        // no keys. Example: key "a" holds an empty set and is removed; key "b" holds a number and
        // is skipped.
        if (set->GetKeyMetaClassDescription(key) != GetMetaClassDescription<PropertySet>()) continue;
        auto* state = static_cast<PropertySet*>(set->GetKeyValuePtr(key, false));
        if (state && state->GetNumKeys(false) == 0) set->RemoveKey(key, true);
      }
    }
  }

  // Finished instances are gathered first so that mInstances is not erased from while it is being
  // iterated.
  Map<int32_t, DialogInstance*> finished;
  for (auto& [id, instance] : m.mInstances) {
    // Null entries stay in the map; only a current id that points at one is cleared.
    if (!instance) {
      if (id == m.mCurrentInstanceID) m.mCurrentInstanceID = -1;
      continue;
    }
    instance->Update();
    if (instance->IsFinished()) finished[id] = instance;
  }
  // Every finished id leaves mInstances before any delete or notification, so callbacks run below
  // cannot look up a finished instance.
  for (auto& [id, instance] : finished) {
    m.mInstances.erase(id);
    // A continue request naming the instance would start a deleted object.
    if (m.mRunRequestID == id && m.mbRunRequestContinues) m.DropRunRequest();
  }
  for (auto& [id, instance] : finished) {
    // The spoken flag is read before the delete. Only spoken instances get OnDlgEnd, while timed
    // texts are stopped for every finished id.
    const bool spoken = instance->IsSpoken();
    delete instance;
    if (id == m.mCurrentInstanceID) m.mCurrentInstanceID = -1;
    if (spoken) DialogUI::OnDlgEnd(id);
    DialogUI::StopTimedTexts(id);
  }
  // Requests made before or during this step start now, after finished instances are gone.
  m.ProcessRunRequests();
}

void DialogManager::ProcessRunRequests() {
  // The request is copied out and the slot cleared before OnDlgBegin and RunDialog. A script they
  // run can then record a new request without losing it here; that new request waits for the next
  // step.
  if (mRunRequestID != -1) {
    const int32_t id = mRunRequestID;
    DialogInstance* instance = mpRunRequestInstance;
    const String dialog = mRunRequestDialog;
    const String branch = mRunRequestBranch;
    // A new dialog's instance enters mInstances here; a continue's instance is already there under
    // the same id.
    if (!mbRunRequestContinues) mInstances[id] = instance;
    SetRunRequest(-1, nullptr, String(), String(), 0);
    mCurrentInstanceID = id;
    DialogUI::OnDlgBegin(id);
    instance->RunDialog(dialog, branch);
  }
  // The solo items start one at a time in id order, each entered as
  // running while the others still wait, so an item's scripts see the
  // rest as pending: they may stop one before it starts, or request one
  // that then starts in this pass. An item being started stays listed
  // until the pass ends.
  for (;;) {
    auto next = mPending.begin();
    while (next != mPending.end() && mInstances.FindValue(next->first)) ++next;
    if (next == mPending.end()) break;
    const int32_t id = next->first;
    DialogInstance* instance = next->second.mpInstance;
    // The name is copied because a script run by RunSoloItem may empty mPending through StopAll,
    // which frees this entry.
    const String itemName = next->second.mItemName;
    mInstances[id] = instance;
    DialogResource* res = instance->GetResource();
    Ptr<DialogItem> item = res ? res->FindSoloItem(itemName, false) : Ptr<DialogItem>();
    // OnDlgBegin is sent when the item is spoken or cannot be found again; unspoken items start
    // without it.
    if (!item || item->mbSpoken) DialogUI::OnDlgBegin(id);
    instance->RunSoloItem(itemName);
  }
  // After the loop every remaining entry is in mInstances, so this leaves mPending empty.
  for (auto it = mPending.begin(); it != mPending.end();)
    it = mInstances.FindValue(it->first) ? mPending.erase(it) : std::next(it);
}

// Answers for running, requested and pending ids, in that order; a null running entry returns
// null.
DialogInstance* DialogManager::GetDialogInstance(int32_t id) {
  DialogManager& m = Get();
  if (DialogInstance** found = m.mInstances.FindValue(id)) return *found;
  if (m.mRunRequestID != -1 && id == m.mRunRequestID) return m.mpRunRequestInstance;
  if (Pending* pending = m.mPending.FindValue(id)) return pending->mpInstance;
  return nullptr;
}

// Reverse look-up by pointer, scanning the same three places; -1 when the pointer is held nowhere.
int32_t DialogManager::GetInstanceID(const DialogInstance* instance) {
  DialogManager& m = Get();
  for (auto& [id, held] : m.mInstances)
    if (held == instance) return id;
  if (m.mRunRequestID != -1 && m.mpRunRequestInstance == instance) return m.mRunRequestID;
  for (auto& [id, pending] : m.mPending)
    if (pending.mpInstance == instance) return id;
  return -1;
}

DialogInstance* DialogManager::GetCurrentInstance() {
  DialogManager& m = Get();
  // Only running instances count; a current id of -1 or 0 gives null without a look-up.
  if (m.mCurrentInstanceID <= 0) return nullptr;
  DialogInstance** found = m.mInstances.FindValue(m.mCurrentInstanceID);
  return found ? *found : nullptr;
}

bool DialogManager::IsAnyRunning() {
  DialogManager& m = Get();
  // Also true while only a request or a pending item waits, before anything has started.
  return !m.mInstances.empty() || m.mRunRequestID != -1 || !m.mPending.empty();
}

bool DialogManager::IsPending(int32_t id) { return Get().mPending.FindValue(id) != nullptr; }

// Null when the id is not pending, its instance is null, or the resource does not load.
Ptr<DialogItem> DialogManager::GetPendingSoloItem(int32_t id) {
  Pending* pending = Get().mPending.FindValue(id);
  if (!pending || !pending->mpInstance) return Ptr<DialogItem>();
  DialogResource* res = pending->mpInstance->GetResource();
  return res ? res->FindSoloItem(pending->mItemName, true) : Ptr<DialogItem>();
}

// Counts only running instances that have a solo item instance; pending items are not included.
int32_t DialogManager::CountSoloItemInstances() {
  int32_t count = 0;
  for (auto& [id, instance] : Get().mInstances)
    if (instance && instance->GetSoloItemInstance()) ++count;
  return count;
}

void DialogManager::CollectSoloItemInstanceIDs(DArray<int32_t>& ids) {
  ids.Clear();
  for (auto& [id, instance] : Get().mInstances)
    if (instance && instance->GetSoloItemInstance()) ids.Append(id);
}

// Example: with no current dialog, running solo items 4 and 7 give -1; with only 7 running, the
// answer is 7.
int32_t DialogManager::GetIdleInstanceID() {
  DialogManager& m = Get();
  if (m.mCurrentInstanceID > 0) return m.mCurrentInstanceID;
  int32_t only = -1;
  int32_t count = 0;
  for (auto& [id, instance] : m.mInstances) {
    if (instance && instance->GetSoloItemInstance()) {
      only = id;
      ++count;
    }
  }
  return count == 1 ? only : -1;
}

// An id that is not running, or has no current item instance, is ignored.
void DialogManager::AdvanceCurrentLine(int32_t id) {
  DialogInstance** found = Get().mInstances.FindValue(id);
  if (!found || !*found) return;
  if (DialogItemInstance* item = (*found)->GetCurrentItemInstance()) item->RequestAdvanceLine();
}

void DialogManager::AdvanceAllCurrentLines() {
  for (auto& [id, instance] : Get().mInstances)
    if (instance)
      if (DialogItemInstance* item = instance->GetCurrentItemInstance()) item->RequestAdvanceLine();
}

void DialogManager::SetChoreAgentRemap(const Map<String, String>& remap) { Get().mChoreAgentRemap = remap; }

void DialogManager::SetExchangeRepeatedCallback(const String& functionName) {
  Get().mExchangeRepeatedCallback = functionName;
}

// Example: the name "OnRepeat" and id 12 run the text "OnRepeat(12)" through
// ScriptManager::ExecuteNoThread.
void DialogManager::CallExchangeRepeatedCallback(uint32_t exchangeID) {
  const String& name = Get().mExchangeRepeatedCallback;
  if (name.empty()) return;
  ScriptManager::ExecuteNoThread(name + "(" + String(exchangeID) + ")");
}

// Keys are only queued here, and the same key may be queued more than once; Update tests them at
// its next run.
void DialogManager::QueueLogicKeyCheck(const String& key) { Get().mLogicKeysToCheck.Append(key); }
