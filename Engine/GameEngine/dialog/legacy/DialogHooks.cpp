/*
 * Connects the branch-dialog runtime to the hook records of the script host, dialog data, language
 * layer and acting system. The lambdas capture nothing and look each instance up by id through
 * DialogManager at call time.
 */
#include "dialog/legacy/DialogHooks.h"

#include "chore/acting/StyleModule.h"
#include "dialog/legacy/DialogElementInstance.h"
#include "dialog/legacy/DialogInstance.h"
#include "dialog/legacy/DialogManager.h"
#include "language/LanguageHooks.h"
#include "script/ScriptManager.h"

namespace {

// The item's own availability, asked through a throw-away instance that
// shares the item's runtime state.
bool DialogHooksItemCanPlay(DialogItem& item) {
  DialogItemInstance probe(Ptr<DialogItem>(&item), String(), -1, 0);
  return probe.CanPlay();
}

} // namespace

void InstallBranchDialogHooks() {
  // An id with no live instance yields null rather than a list.
  ScriptManager::Hooks().mFindDialogEndCallbacks = [](int32_t id) -> CallbackList* {
    DialogInstance* instance = DialogManager::GetDialogInstance(id);
    return instance ? &instance->GetEndCallbacks() : nullptr;
  };
  SetDialogItemPlayableTest(&DialogHooksItemCanPlay);
  LanguageHooks& language = GetLanguageHooks();
  language.currentBranchInstanceID = [] { return DialogManager::GetChoreInstanceID(); };
  // False means no instance has the id, and showText is then left as the caller set it.
  language.branchInstanceShowsText = [](int32_t id, bool& showText) {
    DialogInstance* instance = DialogManager::GetDialogInstance(id);
    if (!instance) return false;
    showText = instance->IsSpoken();
    return true;
  };
  GetActingHooks().mCurrentDialogID = &DialogManager::GetIdleInstanceID;
}
