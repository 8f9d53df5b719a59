/*
 * Runs one dialog item: it chooses which exchange plays, starts that exchange's chore or timed
 * text, and when it completes runs exit scripts, rules and branch links. Per-item progress lives
 * in the element's property set, not in this object: the current exchange index, visibility,
 * played flags and used exchange UIDs. A fresh instance over the same element therefore continues
 * where the last one stopped. Play starts an exchange, then chore completion or SetChoreDone marks
 * it done, and the next Update calls Exit, which advances the exchange for the following play.
 */
#include "app/EngineKeys.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/ConsolePrint.h"
#include "core/Long32.h"
#include "dialog/legacy/DialogElementInstance.h"
#include "dialog/legacy/DialogInstance.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/legacy/TimedText.h"
#include "dialog/legacy/data/DialogResource.h"
#include "language/Subtitle.h"
#include "scene/Rules.h"
#include "scriptvm/ScriptVMLibs.h"

namespace {

// Playback modes as stored in the item's mPlaybackMode: sequential or shuffled order, each either
// repeating all exchanges, repeating the final one, or hiding the item once exhausted.
enum DialogItemPlayback : int32_t {
  kItemSequentialLooping = 0,
  kItemSequentialRepeatFinal = 1,
  kItemSequentialDieOff = 2,
  kItemShuffleRepeatAll = 3,
  kItemShuffleRepeatFinal = 4,
  kItemShuffleDieOff = 5,
};

// State key for an exchange's played flag in the current shuffle cycle, keyed by exchange index.
Symbol DialogItemPlayedKey(int32_t index) { return Symbol(String(BranchExchangeStatePrefix()) + String(index)); }

using DialogItemCompletion = Method1<DialogItemInstance, PlaybackController, Ptr<DialogItemInstance>>;

} // namespace

DialogItemInstance::DialogItemInstance(const Ptr<DialogItem>& item, const String& name, int32_t dialogInstanceID,
                                       int32_t priority)
    : DialogBaseInstance<DialogItem>(item, name, dialogInstanceID, priority) {
  // Only an element without state yet is set up, with a first shuffle pick and the visible flag;
  // existing state is kept so progress survives new instances.
  if (!HasState()) {
    StartShuffleCycle(-1);
    SetVisible(true);
  }
}

DialogItemInstance::~DialogItemInstance() {
  // The completion callback is removed before any kill, so the controller cannot call back into
  // this deleted instance.
  if (PlaybackController* controller = mpChoreController.Get()) {
    controller->mCompletionCallbacks.RemoveFirstEqual(DialogItemCompletion(this, &DialogItemInstance::ChoreCompleted));
    if (controller->IsActive()) controller->Kill();
    mpChoreController.Clear();
  }
}

Ptr<DialogExchange> DialogItemInstance::GetExchangeAt(int32_t index) const {
  DialogItem* item = GetElement();
  return item ? item->GetExchange(index) : Ptr<DialogExchange>();
}

bool DialogItemInstance::ExchangePasses(int32_t index) const {
  Ptr<DialogExchange> exchange = GetExchangeAt(index);
  return exchange && exchange->IsVisible();
}

int32_t DialogItemInstance::GetCurrentExchangeIndex() {
  DialogItem* item = GetElement();
  // -1 means the item has no exchanges; index starts at 0 before the state is read.
  if (!item || item->mExchanges.mSize == 0) return -1;
  int32_t index = 0;
  if (PropertySet* state = GetState()) state->GetKeyValue(Symbol(DialogItemCurrentExchangeIndexKey()), index, 1);
  return index;
}

void DialogItemInstance::SetCurrentExchangeIndex(int32_t index) {
  if (PropertySet* state = GetState()) state->SetKeyValue(Symbol(DialogItemCurrentExchangeIndexKey()), &index, true);
}

void DialogItemInstance::SetVisible(bool visible) {
  if (PropertySet* state = GetState()) state->SetKeyValue(Symbol(DialogItemVisibleKey()), &visible, true);
}

bool DialogItemInstance::IsExchangePlayed(int32_t index) {
  bool played = false;
  if (PropertySet* state = GetState()) state->GetKeyValue(DialogItemPlayedKey(index), played, 1);
  return played;
}

void DialogItemInstance::SetExchangePlayed(int32_t index, bool played) {
  if (PropertySet* state = GetState()) state->SetKeyValue(DialogItemPlayedKey(index), &played, true);
}

int32_t DialogItemInstance::CountVisibleExchanges() {
  DialogItem* item = GetElement();
  int32_t count = 0;
  for (int32_t i = 0; item && i < item->mExchanges.mSize; ++i)
    if (ExchangePasses(i)) ++count;
  return count;
}

void DialogItemInstance::CollectUnplayedExchanges(int32_t first, int32_t last, DArray<int32_t>& out) {
  out.Clear();
  for (int32_t i = first; i <= last; ++i)
    if (!IsExchangePlayed(i)) out.Append(i);
}

int32_t DialogItemInstance::PickRandom(const DArray<int32_t>& candidates) {
  // Callers pass a non-empty list; the random index comes from the script runtime's generator.
  return candidates.mpStorage[ChooseRandomIndex(candidates.mSize, svm::RuntimeRandom())];
}

void DialogItemInstance::PlayRandomPick(const DArray<int32_t>& candidates) {
  const int32_t pick = PickRandom(candidates);
  SetCurrentExchangeIndex(pick);
  SetExchangePlayed(pick, true);
}

// Clears every played flag and picks the first exchange of a new shuffle cycle; sequential modes
// and items with no visible exchange are left untouched. Repeat-final holds the last exchange back
// from the cycle: with four exchanges whose first three are hidden, no candidate remains and index
// 3 becomes current at once.
void DialogItemInstance::StartShuffleCycle(int32_t excluded) {
  DialogItem* item = GetElement();
  if (!item || item->mExchanges.mSize == 0) return;
  const int32_t mode = item->mPlaybackMode.mVal;
  if (mode != kItemShuffleRepeatAll && mode != kItemShuffleRepeatFinal && mode != kItemShuffleDieOff) return;
  const int32_t visible = CountVisibleExchanges();
  if (visible == 0) return;
  const int32_t n = item->mExchanges.mSize;
  for (int32_t i = 0; i < n; ++i) SetExchangePlayed(i, false);
  DArray<int32_t> candidates;
  if (mode == kItemShuffleRepeatFinal) {
    for (int32_t i = 0; i < n - 1; ++i)
      if (ExchangePasses(i)) candidates.Append(i);
    if (candidates.mSize == 0) {
      SetCurrentExchangeIndex(n - 1);
      SetExchangePlayed(n - 1, true);
      return;
    }
  } else if (visible <= 1) {
    for (int32_t i = 0; i < n; ++i) candidates.Append(i);
  } else {
    // excluded keeps the exchange just played from opening the next cycle, so a cycle boundary
    // does not repeat it.
    for (int32_t i = 0; i < n; ++i)
      if (i != excluded && ExchangePasses(i)) candidates.Append(i);
  }
  if (candidates.mSize > 0) PlayRandomPick(candidates);
}

// Moves the stored index to the next exchange by the item's mode and returns whether that exchange
// is visible. A missing exchange pointer logs a warning and returns false.
bool DialogItemInstance::AdvanceToNextExchange() {
  DialogItem* item = GetElement();
  const int32_t n = item ? item->mExchanges.mSize : 0;
  if (n == 0) return false;
  const int32_t cur = GetCurrentExchangeIndex();
  const int32_t visible = CountVisibleExchanges();
  auto missing = [] {
    DialogSystemMessage(
        String("Warning, error retrieving exchange ptr in DialogItemInstance::AdvanceToNextExchange\n"));
    return false;
  };
  DArray<int32_t> candidates;
  switch (item->mPlaybackMode.mVal) {
    case kItemSequentialLooping: {
      int32_t next = cur + 1;
      // Wraps around and tries every index once, the current one last: with n = 3 and cur = 1 it
      // checks 2, 0, then 1.
      for (int32_t attempt = 0; attempt < n; ++attempt, ++next) {
        if (next >= n) next = 0;
        Ptr<DialogExchange> exchange = GetExchangeAt(next);
        if (!exchange) return missing();
        if (exchange->IsVisible()) {
          SetCurrentExchangeIndex(next);
          return true;
        }
      }
      return false;
    }
    case kItemSequentialRepeatFinal:
    case kItemSequentialDieOff: {
      // Each index is stored as it is passed, so after running off the end the last exchange stays
      // current; die-off then hides the whole item.
      for (int32_t i = cur + 1; i < n; ++i) {
        Ptr<DialogExchange> exchange = GetExchangeAt(i);
        if (!exchange) return missing();
        SetCurrentExchangeIndex(i);
        if (exchange->IsVisible()) return true;
      }
      if (item->mPlaybackMode.mVal == kItemSequentialDieOff) SetVisible(false);
      return false;
    }
    case kItemShuffleRepeatAll: {
      if (visible == 0) return false;
      // When every exchange has played, a new cycle starts that excludes cur; hidden picks stay
      // marked played and are skipped.
      for (;;) {
        CollectUnplayedExchanges(0, n - 1, candidates);
        if (candidates.mSize == 0) StartShuffleCycle(cur);
        else PlayRandomPick(candidates);
        if (ExchangePasses(GetCurrentExchangeIndex())) return true;
      }
    }
    case kItemShuffleRepeatFinal: {
      // Shuffles over all but the last exchange; once they are used up, or when the last is
      // current or the only one, the last exchange plays from then on.
      if (cur != n - 1 && n != 1) {
        if (visible == 0) return false;
        for (;;) {
          CollectUnplayedExchanges(0, n - 2, candidates);
          if (candidates.mSize == 0) break;
          PlayRandomPick(candidates);
          if (ExchangePasses(GetCurrentExchangeIndex())) return true;
        }
      }
      SetCurrentExchangeIndex(n - 1);
      SetExchangePlayed(n - 1, true);
      return ExchangePasses(n - 1);
    }
    case kItemShuffleDieOff: {
      // Once every exchange has played, the item is hidden until Reset.
      for (;;) {
        CollectUnplayedExchanges(0, n - 1, candidates);
        if (candidates.mSize == 0) break;
        PlayRandomPick(candidates);
        if (ExchangePasses(GetCurrentExchangeIndex())) return true;
      }
      SetVisible(false);
      return false;
    }
    default: return false;
  }
}

bool DialogItemInstance::EnsureCurrentExchange() {
  DialogItem* item = GetElement();
  const int32_t n = item ? item->mExchanges.mSize : 0;
  const int32_t cur = GetCurrentExchangeIndex();
  // An index at or past the exchange count is rejected rather than advanced.
  if (n == 0 || cur >= n) return false;
  if (ExchangePasses(cur)) return true;
  return AdvanceToNextExchange();
}

bool DialogItemInstance::CanPlay() {
  // Visibility starts false and stays so without state. An item with no exchanges skips the
  // exchange check; otherwise the current exchange may be advanced here, so this query can change
  // stored state. The item's rule is tested only when its has-rule flag is set.
  DialogItem* item = GetElement();
  if (!item) return false;
  bool visible = false;
  if (PropertySet* state = GetState()) state->GetKeyValue(Symbol(DialogItemVisibleKey()), visible, 1);
  bool result = visible && (item->mExchanges.mSize == 0 || EnsureCurrentExchange()) && item->TestDependentVisBranch();
  if (item->mFlags.mFlags & DialogBase::kFlagHasRule) result = result && item->GetRule()->TestConditions();
  return result;
}

// Restarts from exchange 0, begins a new shuffle cycle and makes the item visible again; items
// without exchanges are left alone.
void DialogItemInstance::Reset() {
  DialogItem* item = GetElement();
  if (!item || item->mExchanges.mSize == 0) return;
  SetCurrentExchangeIndex(0);
  StartShuffleCycle(-1);
  SetVisible(true);
}

void DialogItemInstance::Play() {
  DialogItem* item = GetElement();
  mbStarted = false;
  mbExchangeBegun = false;
  // With this behaviour flag, an item that cannot play still counts as started, so Exit runs its
  // exit scripts, rules and link lookup.
  if (DialogManager::GetBehaviorFlags() & DialogManager::kBCItemExecuteBehavior) mbStarted = true;
  if (!item || !CanPlay()) {
    SetChoreDone(true);
    return;
  }
  mbStarted = true;
  DialogUI::OnItemBegin(mDialogInstanceID);
  if (DialogInstance* owner = GetDialogInstance()) owner->SetSpoken(item->mbSpoken);
  EnterBackgroundChore();
  ExecuteScript(item->mEnterScript);
  const int32_t cur = GetCurrentExchangeIndex();
  Ptr<DialogExchange> exchange = cur >= 0 ? GetExchangeAt(cur) : Ptr<DialogExchange>();
  if (!exchange) {
    SetChoreDone(true);
    return;
  }
  mbExchangeBegun = true;
  DialogUI::OnExchangeBegin(mDialogInstanceID);
  // Exchange UIDs played before are kept in state; a repeat fires the manager's repeated callback
  // instead of being recorded again.
  if (PropertySet* state = GetState()) {
    DCArray<ULong32> used;
    const Symbol key(DialogItemUsedExchangeIDsKey());
    state->GetKeyValue(key, used, 1);
    if (used.IndexOf(ULong32(exchange->mUID)) >= 0) {
      DialogManager::CallExchangeRepeatedCallback(exchange->mUID);
    } else {
      used.Append(ULong32(exchange->mUID));
      state->SetKeyValue(key, &used, true);
    }
  }
  ExecuteScript(exchange->mEnterScript);
  if (Chore* chore = exchange->mhChore.GetObject()) {
    // The chore instance id is set around CreateInstance so lines the chore creates are tagged
    // with this instance, then reset to -1.
    DialogManager::SetChoreInstanceID(mDialogInstanceID);
    Ptr<PlaybackController> controller = new PlaybackController;
    chore->CreateInstance(9900, &DialogManager::GetChoreAgentRemap(), controller);
    // Completion reaches ChoreCompleted, which marks the chore done; the controller is kept so
    // this callback can be removed later.
    controller->mCompletionCallbacks.PushBack(new DialogItemCompletion(this, &DialogItemInstance::ChoreCompleted));
    controller->ClearFlag(PlaybackController::kLooping);
    controller->Play();
    mpChoreController = controller;
    DialogManager::SetChoreInstanceID(-1);
  } else {
    // Without a chore no completion callback is registered, so the exchange ends only when
    // SetChoreDone is called, for example through EndCurrentExchange.
    DialogUIAddTimedText(mDialogInstanceID, exchange);
    mpChoreController.Clear();
    if (*TimedText::GetOptions() & TimedText::kOptionCreateChores) {
      DialogResource* resource = item->GetResource();
      ConsolePrint(0, String("Dialog Exchange \"") + (resource ? resource->GetName() : String()) + ":" + item->mName +
                          " has no chore!\nThis will cause odd side effects outside of the Tool!\n");
    }
  }
}

void DialogItemInstance::SetChoreDone(bool done) {
  // Marking done drops the completion callback and the controller reference without calling Kill,
  // and reports the exchange end to the UI only if one began.
  mbChoreDone = done;
  if (!done) return;
  if (PlaybackController* controller = mpChoreController.Get()) {
    controller->mCompletionCallbacks.RemoveFirstEqual(DialogItemCompletion(this, &DialogItemInstance::ChoreCompleted));
    mpChoreController.Clear();
  }
  if (mbExchangeBegun) DialogUI::OnExchangeEnd(mDialogInstanceID);
}

void DialogItemInstance::ChoreCompleted(PlaybackController&) { SetChoreDone(true); }

bool DialogItemInstance::GetBranchJump(String& jump) const {
  // jump is written only once the item has finished.
  if (mbFinished) jump = mBranchJump;
  return mbFinished;
}

void DialogItemInstance::Update() {
  // A requested line advance skips the subtitle tagged with this instance to its end.
  if (mbAdvanceLineRequested) {
    if (Subtitle* subtitle = Subtitle::FindActiveByDlgInstance(mDialogInstanceID)) subtitle->AdvanceToEnd();
    mbAdvanceLineRequested = false;
  }
  // Exit runs once, on the first update after the chore is done.
  if (mbChoreDone && !mbFinished) Exit();
}

void DialogItemInstance::Exit() {
  DialogItem* item = GetElement();
  // Whether this instance started the element's background chore.
  const bool pushed = mbBGChorePushed;
  const String choreName = item ? item->mhBackgroundChore.GetObjectName() : String();
  DialogInstance* owner = pushed ? GetDialogInstance() : nullptr;
  mbBGChorePushed = false;
  // Exit scripts, rules and link lookup run only for a started item; an item that never started
  // just releases its background chore.
  if (mbStarted && item) {
    const int32_t cur = GetCurrentExchangeIndex();
    String exchangeLink;
    if (cur >= 0) {
      if (Ptr<DialogExchange> exchange = GetExchangeAt(cur)) {
        if (exchange->mFlags.mFlags & DialogBase::kFlagHasRule) exchange->GetRule()->PerformActions();
        ExecuteScript(exchange->mExitScript);
        exchangeLink = exchange->mBranchLink;
        mExchangeExitTrigger = exchange->mExitTrigger;
      }
    }
    // An exchange's branch link wins over the item's, with a warning when both are set.
    if (!exchangeLink.empty()) {
      if (!item->mBranchLink.empty())
        DialogSystemMessage(String("Warning, item ") + item->mName + " has branch jump for both item (" +
                            item->mBranchLink + ") and exchange (" + exchangeLink + "), using exchange\n");
      mBranchJump = exchangeLink;
    } else if (!item->mBranchLink.empty()) {
      mBranchJump = item->mBranchLink;
    }
    // Advancing here means the next Play starts from the following exchange.
    AdvanceToNextExchange();
    if (item->mFlags.mFlags & DialogBase::kFlagHasRule) item->GetRule()->PerformActions();
    mbFinished = true;
    ExecuteScript(item->mExitScript);
    DialogUI::OnItemEnd(mDialogInstanceID);
  }
  // The background chore request is popped only if this instance pushed it; the chore ends once
  // its last request is gone.
  if (owner) owner->RemoveBGChore(choreName);
  mbFinished = true;
}

String DialogItemInstance::GetDisplayText() {
  DialogItem* item = GetElement();
  if (!item) return String();
  // The exchange's text is used when non-empty and the exchange has lines or the manager's flag
  // allows text for empty exchanges; otherwise the item's own text.
  if (item->mExchanges.mSize > 0 && EnsureCurrentExchange()) {
    Ptr<DialogExchange> exchange = GetExchangeAt(GetCurrentExchangeIndex());
    if (exchange && (exchange->GetNumLines() > 0 ||
                     (DialogManager::GetBehaviorFlags() & DialogManager::kAllowDispTextForEmptyExchanges))) {
      String text = exchange->mDispTextProxy.GetText(true);
      if (!text.empty()) return text;
    }
  }
  return item->mDispTextProxy.GetText(true);
}

String DialogItemInstance::GetFirstLineText() {
  DialogItem* item = GetElement();
  if (!item || item->mExchanges.mSize == 0 || !EnsureCurrentExchange()) return String();
  Ptr<DialogExchange> exchange = GetExchangeAt(GetCurrentExchangeIndex());
  if (!exchange || exchange->GetNumLines() == 0) return String();
  Ptr<DialogLine> line = exchange->GetLine(0);
  return line ? line->mLangResProxy.GetText(true) : String();
}

Handle<Z7Texture> DialogItemInstance::GetTexture() {
  DialogItem* item = GetElement();
  if (!item) return Handle<Z7Texture>();
  const int32_t cur = GetCurrentExchangeIndex();
  if (cur >= 0 && cur < item->mExchanges.mSize) {
    Ptr<DialogExchange> exchange = GetExchangeAt(cur);
    // An exchange texture that does not load falls back to the item's.
    if (exchange && exchange->mhTexture.GetObject()) return exchange->mhTexture;
  }
  return item->mhTexture;
}
