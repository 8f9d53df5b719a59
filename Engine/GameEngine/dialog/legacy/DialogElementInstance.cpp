/*
 * Runs the dialog and branch instances of the legacy dialog runtime and the base they share with
 * item instances. A dialog instance keeps a stack of branch instances: Begin enters the top one,
 * and Update steps it, then pops it, finishes the dialog or pushes a jump target according to the
 * branch's exit action and exit state; an empty stack finishes the dialog. A branch plays its
 * enter item, then offers its playable items as choices, and when none remain it plays its exit
 * item, runs its exit script and sets its exit state for the dialog to read. Each instance's
 * lasting state is a key named after it in the manager's logic set, made on demand and trimmed or
 * removed when the instance is destroyed.
 */
#include "dialog/legacy/DialogElementInstance.h"

#include "chore/acting/StyleModule.h"
#include "dialog/legacy/DialogInstance.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/legacy/data/DialogResource.h"
#include "script/ScriptManager.h"

// ---- the shared base

template <class T>
DialogBaseInstance<T>::DialogBaseInstance(const Ptr<T>& element, const String& name, int32_t dialogInstanceID,
                                          int32_t priority)
    : mpElement(element), mName(name), mDialogInstanceID(dialogInstanceID), mPriority(priority) {
  // An unnamed instance takes its element's mUID as its name, so every instance of one element
  // uses the same state key.
  if (mName.empty() && element) mName = String(element->mUID);
  if (PropertySet* logic = DialogManager::GetLogicProps().GetObject()) {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    logic->GetKeyInfo(Symbol(mName), &info, &holder, 0);
    // Only a key that already exists under this name has its lowest flag bit cleared; no key is
    // made here.
    if (info) info->mFlags &= ~1u;
  }
}

template <class T>
DialogBaseInstance<T>::~DialogBaseInstance() {
  // Releasing in the base destructor means each instance, once destroyed, leaves behind at most
  // the keys that differ from its parents.
  ReleaseState();
}

template <class T>
bool DialogBaseInstance<T>::HasState() {
  PropertySet* logic = DialogManager::GetLogicProps().GetObject();
  // State exists when the logic set has any description for the key; this check never creates the
  // key.
  return logic && logic->GetKeyMetaClassDescription(Symbol(mName)) != nullptr;
}

template <class T>
PropertySet* DialogBaseInstance<T>::GetState() {
  PropertySet* logic = DialogManager::GetLogicProps().GetObject();
  if (!logic) return nullptr;
  const Symbol key(mName);
  if (auto* state = logic->GetKeyValuePtr<PropertySet>(key, false)) return state;
  logic->CreateKey(key, GetMetaClassDescription<PropertySet>());
  auto* state = logic->GetKeyValuePtr<PropertySet>(key, false);
  // Only a newly made set is parented to the element's defaults, so a set left by an earlier
  // instance is returned as it is and is not given a second parent.
  if (state && mpElement) state->AddParent(mpElement->GetDefaultProps(), false);
  return state;
}

template <class T>
void DialogBaseInstance<T>::ReleaseState() {
  // A true HasState also means the logic set exists, so logic is not checked for null below.
  if (!HasState()) return;
  PropertySet* logic = DialogManager::GetLogicProps().GetObject();
  const Symbol key(mName);
  auto* state = logic->GetKeyValuePtr<PropertySet>(key, false);
  // A set that still has keys is trimmed and its name queued for the manager to check later; a
  // missing or empty set has its key removed outright.
  if (state && state->GetNumKeys(false) > 0) {
    state->RemoveRedundantKeys();
    DialogManager::QueueLogicKeyCheck(mName);
  } else {
    logic->RemoveKey(key, true);
  }
}

template <class T>
DialogInstance* DialogBaseInstance<T>::GetDialogInstance() const {
  return DialogManager::GetDialogInstance(mDialogInstanceID);
}

template <class T>
bool DialogBaseInstance<T>::EnterBackgroundChore() {
  // After the first successful call this does nothing until a suspend or a jump clears
  // mbBGChoreEntered; an instance without an element reports false.
  if (mbBGChoreEntered || !mpElement) return false;
  const Handle<Chore>& chore = mpElement->mhBackgroundChore;
  // An element whose chore is not loaded reports false and stays unentered, so a later call tries
  // again.
  if (!chore.GetObject()) return false;
  const String& name = chore.GetObjectName();
  DialogInstance* owner = GetDialogInstance();
  // The chore is pushed to the owner unless the owner already has one of that name; the behavior
  // flag allows duplicates. The element counts as entered either way, but only a push sets
  // mbBGChorePushed, which is what ExitBackgroundChore checks.
  if (owner &&
      ((DialogManager::GetBehaviorFlags() & DialogManager::kBGChoreBehaviorVersion2) || !owner->HasBGChore(name))) {
    owner->AddBGChore(name, mPriority);
    mbBGChorePushed = true;
  }
  mbBGChoreEntered = true;
  return true;
}

template <class T>
void DialogBaseInstance<T>::ExitBackgroundChore() {
  // Only a chore this instance pushed is removed, by name; mbBGChoreEntered is left for the
  // callers to clear.
  if (!mbBGChorePushed) return;
  if (DialogInstance* owner = GetDialogInstance())
    if (mpElement) owner->RemoveBGChore(mpElement->mhBackgroundChore.GetObjectName());
  mbBGChorePushed = false;
}

template <class T>
void DialogBaseInstance<T>::ExecuteScript(const String& script) {
  // Empty script texts are skipped and never reach the script manager.
  if (!script.empty()) ScriptManager::ExecuteNoThread(script);
}

template class DialogBaseInstance<DialogDialog>;
template class DialogBaseInstance<DialogBranch>;
template class DialogBaseInstance<DialogItem>;

// ---- dialogs

DialogDialogInstance::DialogDialogInstance(const Ptr<DialogDialog>& dialog, const String& name,
                                           int32_t dialogInstanceID, int32_t priority, const String& startBranch)
    : DialogBaseInstance<DialogDialog>(dialog, name, dialogInstanceID, priority) {
  // A null dialog leaves the stack empty, so Begin finishes at once.
  if (!dialog) return;
  // An empty name picks the dialog's start branch; an unknown name leaves the stack empty.
  Ptr<DialogBranch> branch = startBranch.empty() ? dialog->GetStartBranch() : dialog->FindBranch(startBranch);
  if (branch) PushBranch(branch);
}

DialogDialogInstance::~DialogDialogInstance() {
  // The dialog's own chore goes first, then each branch instance, whose destructors exit their
  // chores and release their state.
  ExitBackgroundChore();
  DeleteBranchInstances();
}

void DialogDialogInstance::PushBranch(const Ptr<DialogBranch>& branch) {
  // Each stack level is one step higher. For example, with mPriority -998 and an empty stack the
  // branch gets -978, the next push gets -958, and items in that branch play at -948.
  const int32_t priority = mPriority + kBranchPriorityStep * (mBranchStack.mSize + 1);
  mBranchStack.Append(new DialogBranchInstance(branch, String(), mDialogInstanceID, priority));
}

DialogBranchInstance* DialogDialogInstance::GetActiveBranchInstance() const {
  return mBranchStack.mSize > 0 ? mBranchStack[mBranchStack.mSize - 1] : nullptr;
}

void DialogDialogInstance::DeleteBranchInstances() {
  // Each pointer is removed from the top before it is deleted, so the array never holds a deleted
  // pointer.
  while (mBranchStack.mSize > 0) {
    DialogBranchInstance* branch = mBranchStack[mBranchStack.mSize - 1];
    mBranchStack.RemoveAt(mBranchStack.mSize - 1);
    delete branch;
  }
}

void DialogDialogInstance::Finish() {
  ExitBackgroundChore();
  DeleteBranchInstances();
  // Finish leaves the stack empty, so later Update and EndCurrentExchange calls do nothing.
  mbFinished = true;
}

// Begin also re-enters the branch left on top after a pop; that branch's flags keep it from
// replaying its enter script, enter item or item resets, so it goes straight to rebuilding its
// choices.
void DialogDialogInstance::Begin() {
  DialogBranchInstance* active = GetActiveBranchInstance();
  if (!active) {
    Finish();
    return;
  }
  EnterBackgroundChore();
  active->Enter();
}

void DialogDialogInstance::PopBranch() {
  // Popping an empty stack finishes the dialog instead.
  if (mBranchStack.mSize == 0) {
    Finish();
    return;
  }
  DialogBranchInstance* active = mBranchStack[mBranchStack.mSize - 1];
  mBranchStack.RemoveAt(mBranchStack.mSize - 1);
  delete active;
  // After the pop, Begin either re-enters the branch now on top or finishes when none is left.
  Begin();
}

void DialogDialogInstance::SetActiveBranch(const String& branch) {
  DeleteBranchInstances();
  // Every branch instance is dropped first, so the named branch starts fresh at the bottom of the
  // stack rather than above the current one.
  Ptr<DialogBranch> found = mpElement ? mpElement->FindBranch(branch) : Ptr<DialogBranch>();
  // An unknown branch leaves the stack empty: the dialog ends when begun.
  if (found) PushBranch(found);
}

void DialogDialogInstance::Update() {
  DialogBranchInstance* active = GetActiveBranchInstance();
  if (!active) return;
  active->Update();
  // Exit action 1 pops the branch and returns to the one below; action 2 ends the whole dialog.
  if (active->mExitAction == 1) {
    PopBranch();
    return;
  }
  if (active->mExitAction == 2) {
    Finish();
    return;
  }
  if (active->mExitAction != 0) return;
  // With action 0, nothing more happens until the branch sets an exit state.
  if (active->mExitState == 0) return;
  // State 2 is a jump: the current branch stays on the stack below the pushed target, so it is
  // re-entered once the target exits.
  if (active->mExitState == 2) {
    Ptr<DialogBranch> target = mpElement ? mpElement->FindBranch(active->mJumpBranch) : Ptr<DialogBranch>();
    if (target) {
      active->LeaveForJump();
      PushBranch(target);
      Begin();
    } else {
      // A jump to a missing branch is reported and then handled as if the current branch had
      // exited.
      DialogSystemMessage(String("Error, attempt to jump to branch ") + active->mJumpBranch +
                          " failed, unable to find branch\n");
      PopBranch();
    }
    return;
  }
  // Any other exit state, such as 1 set by Exit with action 0, pops the branch.
  PopBranch();
}

void DialogDialogInstance::EndCurrentExchange() {
  // Only the top branch is affected; the branches below wait on the stack.
  if (DialogBranchInstance* active = GetActiveBranchInstance()) active->EndCurrentExchange();
}

void DialogDialogInstance::Suspend() {
  if (mbSuspended) return;
  mbSuspended = true;
  ExitBackgroundChore();
  // Clearing mbBGChoreEntered lets Resume push the chore again; every branch on the stack is
  // suspended, not just the top one.
  mbBGChoreEntered = false;
  for (int32_t i = 0; i < mBranchStack.mSize; ++i) mBranchStack[i]->Suspend();
}

void DialogDialogInstance::Resume() {
  if (!mbSuspended) return;
  // The chore is re-entered before mbSuspended is cleared, and each branch is resumed from the
  // bottom of the stack up.
  EnterBackgroundChore();
  for (int32_t i = 0; i < mBranchStack.mSize; ++i) mBranchStack[i]->Resume();
  mbSuspended = false;
}

// ---- branches

DialogBranchInstance::DialogBranchInstance(const Ptr<DialogBranch>& branch, const String& name,
                                           int32_t dialogInstanceID, int32_t priority)
    : DialogBaseInstance<DialogBranch>(branch, name, dialogInstanceID, priority) {}

DialogBranchInstance::~DialogBranchInstance() {
  ExitBackgroundChore();
  ClearChoices();
  // The branch owns its item instance and deletes it with itself.
  delete mpItemInstance;
  mpItemInstance = nullptr;
}

namespace {

// Looks an item id up in the branch's resource; a null branch, a missing resource or an unknown id
// gives a null pointer.
Ptr<DialogItem> DialogBranchItemOf(DialogBranch* branch, int32_t id) {
  DialogResource* resource = branch ? branch->GetResource() : nullptr;
  return resource ? resource->GetResItem(id) : Ptr<DialogItem>();
}

} // namespace

Ptr<DialogItem> DialogBranchInstance::FirstListedItem(const DArray<int32_t>& ids, bool untested) {
  // Untested mode returns the first listed item whatever its state, or null for an empty list.
  // Otherwise the result is the first item that is not in fallback mode and can play.
  if (untested) return ids.mSize > 0 ? DialogBranchItemOf(GetElement(), ids.mpStorage[0]) : Ptr<DialogItem>();
  for (int32_t i = 0; i < ids.mSize; ++i) {
    Ptr<DialogItem> item = DialogBranchItemOf(GetElement(), ids.mpStorage[i]);
    if (item && !item->mbFallbackModeOn && DialogItemCanPlay(*item)) return item;
  }
  return Ptr<DialogItem>();
}

Ptr<DialogItem> DialogBranchInstance::FirstFallbackItem(const DArray<int32_t>& ids, int32_t defaultInput) {
  for (int32_t i = 0; i < ids.mSize; ++i) {
    Ptr<DialogItem> item = DialogBranchItemOf(GetElement(), ids.mpStorage[i]);
    // Only fallback items that can play count, and each is taken when its input test passes, with
    // defaultInput standing in for an input of 0. For example, an exit-list item with input 0 is
    // tested as 3 and taken only when FindExitItem finds nothing.
    if (!item || !item->mbFallbackModeOn || !DialogItemCanPlay(*item)) continue;
    if (TestFallbackInput(item->mFallbackInput ? item->mFallbackInput : defaultInput)) return item;
  }
  return Ptr<DialogItem>();
}

Ptr<DialogItem> DialogBranchInstance::FindEnterItem() {
  if (!GetElement()) return Ptr<DialogItem>();
  // With this behavior flag set, the first enter item is taken untested.
  const bool untested = DialogManager::GetBehaviorFlags() & DialogManager::kBCEnterItemBehavior;
  return FirstListedItem(GetElement()->mEnterItems, untested);
}

Ptr<DialogItem> DialogBranchInstance::FindExitItem() {
  if (!GetElement()) return Ptr<DialogItem>();
  // The game's name comes through the acting hooks, which start-up fills
  // from the engine above this layer.
  const auto& gameName = GetActingHooks().mGameName;
  const char* game = gameName ? gameName() : nullptr;
  // The exit list is taken untested only when the hooks give one particular game name, matched
  // without regard to case; with no hook the list is tested.
  const bool untested = game && String(game).EqualsNoCase(String("Vosk1"));
  return FirstListedItem(GetElement()->mExitItems, untested);
}

Ptr<DialogItem> DialogBranchInstance::FindFallbackEnterItem() {
  // Enter fallbacks default to input 1 and exit fallbacks to input 3.
  return GetElement() ? FirstFallbackItem(GetElement()->mEnterItems, 1) : Ptr<DialogItem>();
}

Ptr<DialogItem> DialogBranchInstance::FindFallbackExitItem() {
  return GetElement() ? FirstFallbackItem(GetElement()->mExitItems, 3) : Ptr<DialogItem>();
}

bool DialogBranchInstance::HasOrdinaryAvailableItem() {
  // True when any ordinary, non-fallback item in the main list can play.
  return GetElement() && FirstListedItem(GetElement()->mItems, false);
}

bool DialogBranchInstance::TestFallbackInput(int32_t input) {
  // Input 1 passes when no enter item is found, 2 when no ordinary item can play, and 3 when no
  // exit item is found; any other value never passes. These tests call only the non-fallback
  // searches, so they do not recurse.
  switch (input) {
    case 1: return !FindEnterItem();
    case 2: return !HasOrdinaryAvailableItem();
    case 3: return !FindExitItem();
    default: return false;
  }
}

void DialogBranchInstance::StartItem(const Ptr<DialogItem>& item) {
  // Any item still held is deleted first; the new one plays at the branch priority plus the item
  // step.
  delete mpItemInstance;
  mpItemInstance = nullptr;
  mpItemInstance =
      new DialogItemInstance(item, String(), mDialogInstanceID, mPriority + DialogDialogInstance::kItemPriorityStep);
  mpItemInstance->Play();
}

void DialogBranchInstance::ResetItem(const Ptr<DialogItem>& item) {
  // A short-lived instance resets the item's stored state, which lives in the logic set under the
  // item's mUID, without replacing the playing item instance.
  DialogItemInstance temporary(item, String(), mDialogInstanceID, mPriority + DialogDialogInstance::kItemPriorityStep);
  temporary.Reset();
}

void DialogBranchInstance::Enter() {
  DialogBranch* branch = GetElement();
  // Each entry clears the exit state, so a branch re-entered after a jump or a pop is not read as
  // already exited.
  mExitState = 0;
  EnterBackgroundChore();
  // Items flagged for it are reset only on this instance's first entry, across all three lists.
  if (!mbItemsReset && branch) {
    mbItemsReset = true;
    for (const DArray<int32_t>* list : {&branch->mItems, &branch->mEnterItems, &branch->mExitItems})
      for (int32_t i = 0; i < list->mSize; ++i) {
        Ptr<DialogItem> item = DialogBranchItemOf(branch, list->mpStorage[i]);
        if (item && item->mbResetCurExchangeOnBranchReEntry) ResetItem(item);
      }
  }
  // The UI begin notice and the enter script run once per instance.
  if (!mbBegun) {
    mbBegun = true;
    DialogUI::OnBranchBegin(mDialogInstanceID);
    if (branch) ExecuteScript(branch->mEnterScript);
  }
  Ptr<DialogItem> enter = FindEnterItem();
  if (!enter) enter = FindFallbackEnterItem();
  // While the enter item has not finished, it plays and Enter returns; when it ends, Update sees
  // kind 0, sets mbEnterItemDone and calls Enter again.
  if (!mbEnterItemDone && enter) {
    StartItem(enter);
    mItemKind = 0;
    return;
  }
  // Reaching here with no enter item also marks it done, so later entries go straight to choices.
  mbEnterItemDone = true;
  ClearChoices();
  if (branch) {
    for (int32_t i = 0; i < branch->mItems.mSize; ++i) {
      Ptr<DialogItem> item = DialogBranchItemOf(branch, branch->mItems.mpStorage[i]);
      if (item && !item->mbFallbackModeOn && DialogItemCanPlay(*item)) mChoices.Append(item);
    }
    // Fallback items are offered only when no ordinary item can play, with input 0 tested as 2. So
    // an input-0 fallback item always appears once the ordinary choices run out.
    if (mChoices.mSize == 0)
      for (int32_t i = 0; i < branch->mItems.mSize; ++i) {
        Ptr<DialogItem> item = DialogBranchItemOf(branch, branch->mItems.mpStorage[i]);
        if (item && item->mbFallbackModeOn && DialogItemCanPlay(*item) &&
            TestFallbackInput(item->mFallbackInput ? item->mFallbackInput : 2))
          mChoices.Append(item);
      }
  }
  // With choices, the owner is notified; with none, the branch exits.
  if (mChoices.mSize > 0) {
    if (DialogInstance* owner = GetDialogInstance()) owner->NotifyNewChoices();
  } else {
    Exit();
  }
}

void DialogBranchInstance::Exit() {
  Ptr<DialogItem> exitItem = FindExitItem();
  if (!exitItem) exitItem = FindFallbackExitItem();
  // As in Enter, an unfinished exit item is played first and Exit returns; when it ends, Update
  // sees kind 2, sets mbExitItemDone and calls Exit again.
  if (!mbExitItemDone && exitItem) {
    StartItem(exitItem);
    mItemKind = 2;
    return;
  }
  // The exit script runs once per instance, even when Exit is reached again.
  if (!mbExitScriptRun) {
    mbExitScriptRun = true;
    if (GetElement()) ExecuteScript(GetElement()->mExitScript);
  }
  DialogUI::OnBranchEnd(mDialogInstanceID);
  ExitBackgroundChore();
  // A trigger outside 0-2 leaves the branch as 1 does; otherwise the
  // branch would stay in its exit state and the dialog never end.
  mExitAction = mExitTrigger == 2 ? 2 : (mExitTrigger != 0 ? 1 : 0);
  // State 1 tells the dialog instance's Update that this branch is done; with action 0 the dialog
  // pops it.
  mExitState = 1;
}

void DialogBranchInstance::Update() {
  // The body runs only while an item is held; GetBranchJump reports whether that item has
  // finished.
  if (DialogItemInstance* item = mpItemInstance) {
    item->Update();
    String jump;
    if (item->GetBranchJump(jump)) {
      // A jump requested by a script overrides the item's own jump and is used up.
      if (!mRequestedJumpBranch.empty()) {
        jump = mRequestedJumpBranch;
        mRequestedJumpBranch = String();
      }
      const int32_t itemTrigger = item->GetElement() ? item->GetElement()->mExitTrigger : 0;
      // The larger of the item's and the exchange's triggers wins. For example, 0 and 2 give 2,
      // which Exit turns into finishing the dialog.
      mExitTrigger = std::max(itemTrigger, item->GetExchangeExitTrigger());
      mJumpBranch = jump;
      mExitState = 0;
      // The pointer is cleared before the delete and before Enter or Exit can start a new item
      // into it.
      mpItemInstance = nullptr;
      delete item;
      ClearChoices();
      // The kind shows which phase ended, the enter item (0) or the exit item (2); a choice (1)
      // sets neither flag.
      if (mItemKind == 0) mbEnterItemDone = true;
      if (mItemKind == 2) mbExitItemDone = true;
      // The order of precedence is: a trigger exits, otherwise a jump sets state 2 for the dialog,
      // otherwise an ended exit item completes the exit.
      if (mExitTrigger != 0) {
        Exit();
      } else if (!jump.empty()) {
        mExitState = 2;
      } else if (mbExitItemDone && mExitState != 1) {
        Exit();
      }
      // When nothing above started an item or set a state, the branch exits with trigger 2 if the
      // owner has finished, or re-enters to offer choices again.
      if (mExitState == 0 && !mpItemInstance) {
        DialogInstance* owner = GetDialogInstance();
        if (owner && owner->IsFinished()) {
          mExitTrigger = 2;
          Exit();
        } else {
          Enter();
        }
      }
    }
  }
  // Also after an item ended in this step: a jump that a script asked for
  // from the choice, branch or exit callbacks just run is taken at once.
  if (!mpItemInstance && !mRequestedJumpBranch.empty()) {
    // The requested jump clears the choices and is used up, so it is taken once.
    mJumpBranch = mRequestedJumpBranch;
    mExitState = 2;
    ClearChoices();
    mRequestedJumpBranch = String();
  }
}

void DialogBranchInstance::SelectChoice(int32_t index) {
  // index must be within the current choices; the choice plays as kind 1, so its end leads back to
  // Enter and a fresh list.
  Ptr<DialogItem> item = mChoices[index];
  StartItem(item);
  mItemKind = 1;
}

String DialogBranchInstance::GetChoiceDispText(int32_t index) {
  // Each display query builds a temporary item instance at item priority, which passes through the
  // base constructor and destructor state handling.
  DialogItemInstance temporary(mChoices[index], String(), mDialogInstanceID,
                               mPriority + DialogDialogInstance::kItemPriorityStep);
  return temporary.GetDisplayText();
}

String DialogBranchInstance::GetChoiceFirstLine(int32_t index) {
  DialogItemInstance temporary(mChoices[index], String(), mDialogInstanceID,
                               mPriority + DialogDialogInstance::kItemPriorityStep);
  return temporary.GetFirstLineText();
}

Handle<Z7Texture> DialogBranchInstance::GetChoiceTexture(int32_t index) {
  DialogItemInstance temporary(mChoices[index], String(), mDialogInstanceID,
                               mPriority + DialogDialogInstance::kItemPriorityStep);
  return temporary.GetTexture();
}

String DialogBranchInstance::GetChoiceName(int32_t index) {
  // A null choice gives an empty name, as the next method gives an empty symbol.
  return mChoices[index] ? mChoices[index]->mName : String();
}

Symbol DialogBranchInstance::GetChoiceUserdata(int32_t index) {
  return mChoices[index] ? mChoices[index]->mUserData : Symbol();
}

void DialogBranchInstance::EndCurrentExchange() {
  // Only the playing item is marked done; with no item nothing happens.
  if (mpItemInstance) mpItemInstance->SetChoreDone(true);
}

void DialogBranchInstance::LeaveForJump() {
  // Before a jump, the branch gives up a chore it pushed unless the branch persists it; clearing
  // mbBGChoreEntered lets the chore be pushed again on re-entry.
  if (GetElement() && !GetElement()->mPersistBGChore && mbBGChorePushed) {
    ExitBackgroundChore();
    mbBGChoreEntered = false;
  }
}

void DialogBranchInstance::Suspend() {
  // Repeated calls do nothing; clearing mbBGChoreEntered lets Resume push the chore again.
  if (mbSuspended) return;
  mbSuspended = true;
  ExitBackgroundChore();
  mbBGChoreEntered = false;
}

void DialogBranchInstance::Resume() {
  if (!mbSuspended) return;
  EnterBackgroundChore();
  mbSuspended = false;
}
