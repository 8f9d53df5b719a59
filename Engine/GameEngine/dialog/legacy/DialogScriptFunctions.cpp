// The "dialog" binding area: running, waiting for and steering branch
// dialogs, their choices, the dialog UI's callbacks, resource queries and
// the behaviour switches.
#include "dialog/legacy/DialogScriptFunctions.h"

#include "chore/Chore.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/runtime/TextMarkup.h"
#include "dialog/legacy/DialogElementInstance.h"
#include "dialog/legacy/DialogInstance.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/legacy/TimedText.h"
#include "dialog/legacy/data/DialogResource.h"
#include "dialog/legacy/notes/NoteCollection.h"
#include "dialog/runtime/DlgScriptFunctions.h"
#include "language/LanguageScriptFunctions.h"
#include "meta/MetaDefaultOperations.h"
#include "script/LUAFunction.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

#include <cmath>
#include <cstdint>

namespace {

using scriptargs::StringArg;

// ---- argument readers

int DialogIDArg(lua_State* L, int index) { return scriptargs::TruncatedArg(L, index); }

// The handle may hold no object, so callers test GetObject before using it.
Handle<DialogResource> DialogResourceArg(lua_State* L, int index) {
  return ScriptManager::GetHandle<DialogResource>(L, index);
}

// The low 32 bits of the number truncated toward zero: unique ids above
// 2^31 stay reachable (the int reader saturates there).
uint32_t DialogExchangeUIDArg(lua_State* L, int index) {
  // Example: 4294967297 keeps its low 32 bits and gives 1, and -1 passes through int64 and uint64
  // to become 4294967295. A non-number reads as 0.
  const double number = std::trunc(double(lua_tonumber(L, index)));
  // NaN fails this comparison, and it gives 0 just as magnitudes of 9.2e18 or more do. Either way
  // 0 comes back before the int64 conversion, which is only defined inside int64 range.
  if (!(std::fabs(number) < 9.2e18)) return 0;
  return uint32_t(uint64_t(int64_t(number)));
}

// ---- pushes

int DialogPushNil(lua_State* L) {
  lua_pushnil(L);
  return 1;
}

int DialogPushBool(lua_State* L, bool value) {
  lua_pushboolean(L, value ? 1 : 0);
  return 1;
}

// Pushes using the String's length, so embedded zero bytes stay in the Lua string.
int DialogPushText(lua_State* L, const String& text) {
  lua_pushlstring(L, text.c_str(), text.size());
  return 1;
}

// The handle's script object when the resource loads, else nil.
int DialogPushLoadedHandle(lua_State* L, const HandleBase& handle) {
  // Pushes nil when the handle has no object pointer or PushHandle reports that it pushed nothing
  // by returning 0.
  if (!handle.GetHandleObjectPointer() || ScriptManager::PushHandle(L, handle) == 0) lua_pushnil(L);
  return 1;
}

int DialogPushController(lua_State* L, PlaybackController* controller) {
  // A null controller gives nil.
  if (!controller) return DialogPushNil(L);
  ScriptPushPlaybackController(L, controller);
  return 1;
}

// A text for scripts: director's comments stripped unless the preferences
// hold "Strip director's comments" false.
String DialogScriptText(String text) {
  // The text arrives by value, so stripping never changes the caller's string.
  if (StripDirectorsCommentsPreference()) StripBracketedText(text);
  return text;
}

// ---- look-ups

DialogItem* DialogCurrentItem(DialogInstance* instance) {
  // Null for a null instance, no current item instance, or an item instance without an element.
  DialogItemInstance* item = instance ? instance->GetCurrentItemInstance() : nullptr;
  return item ? item->GetElement() : nullptr;
}

// The current exchange of an item instance; null without one.
Ptr<DialogExchange> DialogCurrentExchange(DialogItemInstance* itemInstance) {
  DialogItem* item = itemInstance ? itemInstance->GetElement() : nullptr;
  if (!item) return Ptr<DialogExchange>();
  return item->GetExchange(itemInstance->GetCurrentExchangeIndex());
}

// The choice functions' arguments (id, n), read and cleared from the
// stack: the instance of id when n (1-based) is one of its choices, with
// the 0-based index; else null.
DialogInstance* DialogChoiceArgs(lua_State* L, int32_t& index) {
  // The stack is emptied before any return, so callers push their answer on a clean stack.
  // Example: an instance with 3 choices and n = 3 gives index 2, while n = 0 or n = 4 gives null.
  lua_checkstack(L, 2);
  DialogInstance* instance = DialogManager::GetDialogInstance(DialogIDArg(L, 1));
  const int32_t n = scriptargs::TruncatedArg(L, 2);
  lua_settop(L, 0);
  if (!instance || n < 1 || n > instance->GetNumChoices()) return nullptr;
  index = n - 1;
  return instance;
}

// The instance named by the first argument, or the current one when it is
// nil or missing.
DialogInstance* DialogInstanceOrCurrent(lua_State* L) {
  // None or nil in slot 1 picks the current running instance. Any other value is read as an id,
  // which also finds requests and pending items.
  if (lua_isnoneornil(L, 1)) return DialogManager::GetCurrentInstance();
  return DialogManager::GetDialogInstance(DialogIDArg(L, 1));
}

// ---- running and waiting

int ScriptDialogRun(lua_State* L) {
  // The branch is read only when a third argument exists. The stack is cleared before Run, so the
  // id, or -1 on failure, is the only value returned.
  const int count = lua_gettop(L);
  lua_checkstack(L, 2);
  const Handle<DialogResource> resource = DialogResourceArg(L, 1);
  const String name = StringArg(L, 2);
  const String branch = count > 2 ? StringArg(L, 3) : String();
  lua_settop(L, 0);
  lua_pushnumber(L, float(DialogManager::Run(resource, name, branch)));
  return 1;
}

int ScriptDialogRunAndWait(lua_State* L) {
  const int count = lua_gettop(L);
  lua_checkstack(L, 2);
  const Handle<DialogResource> resource = DialogResourceArg(L, 1);
  const String name = StringArg(L, 2);
  const String branch = count > 2 ? StringArg(L, 3) : String();
  lua_settop(L, 0);
  // Run's answer, -1 included, goes to WaitForDialogAndYield with -1 as its third argument.
  return WaitForDialogAndYield(L, DialogManager::Run(resource, name, branch), -1);
}

// DialogContinue's steps: the continue operation's answer.
bool DialogScriptContinue(lua_State* L, int32_t& id) {
  // Shared by both continue bindings; the id comes back through the reference so the waiting
  // binding knows what to wait for.
  const int count = lua_gettop(L);
  lua_checkstack(L, 2);
  id = DialogIDArg(L, 1);
  const String dialog = StringArg(L, 2);
  const String branch = count > 2 ? StringArg(L, 3) : String();
  lua_settop(L, 0);
  return DialogManager::Continue(id, dialog, branch);
}

int ScriptDialogContinue(lua_State* L) {
  int32_t id = -1;
  return DialogPushBool(L, DialogScriptContinue(L, id));
}

int ScriptDialogContinueAndWait(lua_State* L) {
  int32_t id = -1;
  // A failed continue returns no values and does not yield.
  if (!DialogScriptContinue(L, id)) return 0;
  return WaitForDialogAndYield(L, id, -1);
}

int ScriptDialogWait(lua_State* L) {
  lua_checkstack(L, 2);
  const int32_t id = DialogIDArg(L, 1);
  lua_settop(L, 0);
  // Waiting is refused only for ids that name nothing; a requested or pending id can be waited on
  // before it starts.
  if (!DialogManager::GetDialogInstance(id)) return 0;
  return WaitForDialogAndYield(L, id, -1);
}

int ScriptDialogStop(lua_State* L) {
  lua_checkstack(L, 2);
  const int32_t id = DialogIDArg(L, 1);
  lua_settop(L, 0);
  return DialogPushBool(L, DialogManager::Stop(id));
}

int ScriptDialogStopAll(lua_State* L) {
  lua_settop(L, 0);
  DialogManager::StopAll();
  return 0;
}

// ---- state queries

int ScriptDialogExists(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<DialogResource> resource = DialogResourceArg(L, 1);
  const String name = StringArg(L, 2);
  // The playable flag reaches only FindSoloItem, so a dialog match ignores it; an unusable
  // resource gives false.
  const bool playable = scriptargs::BoolArg(L, 3);
  lua_settop(L, 0);
  DialogResource* res = resource.GetObject();
  return DialogPushBool(L, res && (res->FindDialog(name) || res->FindSoloItem(name, playable)));
}

int ScriptDialogIsRunning(lua_State* L) {
  const int count = lua_gettop(L);
  lua_checkstack(L, 2);
  const int32_t id = DialogIDArg(L, 1);
  lua_settop(L, 0);
  // With any argument only that id is checked; with none, the answer says whether anything is
  // running, requested or pending.
  return DialogPushBool(L, count > 0 ? DialogManager::GetDialogInstance(id) != nullptr : DialogManager::IsAnyRunning());
}

int ScriptDialogGetCurrentID(lua_State* L) {
  lua_settop(L, 0);
  lua_checkstack(L, 2);
  const int32_t id = DialogManager::GetCurrentInstanceID();
  // -1 means there is no current dialog and answers nil.
  if (id == -1) return DialogPushNil(L);
  lua_pushnumber(L, float(id));
  return 1;
}

int ScriptDialogLineIsRunning(lua_State* L) {
  lua_settop(L, 0);
  lua_checkstack(L, 2);
  // Without a current instance this falls back to whether anything runs or waits. With one, it is
  // true while that instance has a current item instance or any solo item runs.
  DialogInstance* current = DialogManager::GetCurrentInstance();
  if (!current) return DialogPushBool(L, DialogManager::IsAnyRunning());
  return DialogPushBool(L, current->GetCurrentItemInstance() || DialogManager::CountSoloItemInstances() > 0);
}

int ScriptDialogIsSoloItemRunning(lua_State* L) {
  lua_checkstack(L, 2);
  const int32_t id = DialogIDArg(L, 1);
  lua_settop(L, 0);
  DialogInstance* instance = DialogManager::GetDialogInstance(id);
  // A waiting dialog request has an instance but neither a solo item instance nor a pending entry,
  // so it answers false.
  return DialogPushBool(L, instance && (instance->GetSoloItemInstance() || DialogManager::IsPending(id)));
}

int ScriptDialogIsSoloItemCutscene(lua_State* L) {
  lua_checkstack(L, 2);
  const int32_t id = DialogIDArg(L, 1);
  lua_settop(L, 0);
  Ptr<DialogItem> item;
  // Pending is tested first because a pending item's instance has not started a solo item instance
  // yet; its item comes from the resource instead.
  if (DialogManager::IsPending(id)) {
    item = DialogManager::GetPendingSoloItem(id);
  } else if (DialogInstance* instance = DialogManager::GetDialogInstance(id)) {
    if (DialogItemInstance* solo = instance->GetSoloItemInstance()) item = solo->mpElement;
  }
  return DialogPushBool(L, item && item->mbCutscene);
}

int ScriptDialogItemExitsDialog(lua_State* L) {
  lua_checkstack(L, 2);
  const int32_t id = DialogIDArg(L, 1);
  lua_settop(L, 0);
  DialogItem* item = DialogCurrentItem(DialogManager::GetDialogInstance(id));
  // Nil when the id has no current item; otherwise whether the item's mExitTrigger equals 2, the
  // same test the exchange version makes.
  return item ? DialogPushBool(L, item->mExitTrigger == 2) : DialogPushNil(L);
}

int ScriptDialogExchangeExitsDialog(lua_State* L) {
  lua_checkstack(L, 2);
  const int32_t id = DialogIDArg(L, 1);
  lua_settop(L, 0);
  DialogInstance* instance = DialogManager::GetDialogInstance(id);
  // Uses the current exchange of the current item instance, and answers nil when any link is
  // missing.
  Ptr<DialogExchange> exchange = DialogCurrentExchange(instance ? instance->GetCurrentItemInstance() : nullptr);
  return exchange ? DialogPushBool(L, exchange->mExitTrigger == 2) : DialogPushNil(L);
}

int ScriptDialogClearRuntimeState(lua_State* L) {
  lua_settop(L, 0);
  // Empties the whole runtime logic set, not just one dialog's part of it.
  DialogManager::ClearRuntimeState();
  return 0;
}

int ScriptDialogAdvanceCurrentLine(lua_State* L) {
  // No argument becomes -1, and an explicit -1 acts the same way: every running instance with a
  // current item is asked to advance.
  const int32_t id = lua_gettop(L) > 0 ? DialogIDArg(L, 1) : -1;
  lua_settop(L, 0);
  if (id == -1) DialogManager::AdvanceAllCurrentLines();
  else DialogManager::AdvanceCurrentLine(id);
  return 0;
}

// ---- choices

int ScriptDialogSelectChoice(lua_State* L) {
  // False when the id or the choice number is invalid; otherwise the selection is left to the
  // instance.
  int32_t index = 0;
  DialogInstance* instance = DialogChoiceArgs(L, index);
  if (instance) instance->SelectChoice(index);
  return DialogPushBool(L, instance != nullptr);
}

int ScriptDialogGetNumChoices(lua_State* L) {
  lua_checkstack(L, 2);
  DialogInstance* instance = DialogManager::GetDialogInstance(DialogIDArg(L, 1));
  lua_settop(L, 0);
  // -1 for an id that names nothing; requested and pending ids are found too and report their own
  // count.
  lua_pushnumber(L, instance ? float(instance->GetNumChoices()) : -1.0f);
  return 1;
}

// The choice text functions: "" without a valid choice.
int DialogScriptChoiceText(lua_State* L, String (DialogInstance::*read)(int32_t), bool strip) {
  int32_t index = 0;
  DialogInstance* instance = DialogChoiceArgs(L, index);
  if (!instance) return DialogPushText(L, String());
  String text = (instance->*read)(index);
  return DialogPushText(L, strip ? DialogScriptText(text) : text);
}

int ScriptDialogGetChoiceDispText(lua_State* L) {
  return DialogScriptChoiceText(L, &DialogInstance::GetChoiceDispText, true);
}
int ScriptDialogGetChoiceFirstLine(lua_State* L) {
  return DialogScriptChoiceText(L, &DialogInstance::GetChoiceFirstLine, true);
}
int ScriptDialogGetChoiceName(lua_State* L) { return DialogScriptChoiceText(L, &DialogInstance::GetChoiceName, false); }

int ScriptDialogGetChoiceUserdata(lua_State* L) {
  int32_t index = 0;
  DialogInstance* instance = DialogChoiceArgs(L, index);
  // Without a valid choice, or with an empty symbol, the answer is nil.
  const Symbol userData = instance ? instance->GetChoiceUserdata(index) : Symbol();
  if (userData.IsEmpty()) return DialogPushNil(L);
  LuaPushSymbol(L, userData);
  return 1;
}

int ScriptDialogGetChoiceTexture(lua_State* L) {
  int32_t index = 0;
  DialogInstance* instance = DialogChoiceArgs(L, index);
  if (!instance) return DialogPushNil(L);
  // Also nil when the choice's texture handle does not load.
  return DialogPushLoadedHandle(L, instance->GetChoiceTexture(index));
}

int ScriptDialogGetInstanceActiveDlgName(lua_State* L) {
  lua_checkstack(L, 2);
  DialogInstance* instance = DialogManager::GetDialogInstance(DialogIDArg(L, 1));
  lua_settop(L, 0);
  // Empty text for an unknown id.
  return DialogPushText(L, instance ? instance->GetActiveDialogName() : String());
}

int ScriptDialogSetBranch(lua_State* L) {
  lua_checkstack(L, 2);
  DialogInstance* instance = DialogInstanceOrCurrent(L);
  // Dialog and branch stay in slots 2 and 3 even when slot 1 is nil, so a nil first argument still
  // holds its place.
  const String dialog = StringArg(L, 2);
  const String branch = StringArg(L, 3);
  lua_settop(L, 0);
  if (instance) instance->SetActiveBranch(dialog, branch);
  return 0;
}

int ScriptDialogJumpToBranch(lua_State* L) {
  lua_checkstack(L, 2);
  DialogInstance* instance = DialogInstanceOrCurrent(L);
  const String branch = StringArg(L, 2);
  lua_settop(L, 0);
  // An empty branch name, or a missing active dialog or branch instance, answers false and makes
  // no request. True means RequestJump was called on the active branch instance.
  DialogDialogInstance* dialog = instance && !branch.empty() ? instance->GetActiveDialogInstance() : nullptr;
  DialogBranchInstance* active = dialog ? dialog->GetActiveBranchInstance() : nullptr;
  if (active) active->RequestJump(branch);
  return DialogPushBool(L, active != nullptr);
}

// ---- controllers and chores

int ScriptDialogGetCurPlaybackController(lua_State* L) {
  lua_checkstack(L, 2);
  // An id is read only when there is exactly one argument; otherwise, and for an explicit -1, the
  // current instance id is used.
  int32_t id = lua_gettop(L) == 1 ? DialogIDArg(L, 1) : -1;
  lua_settop(L, 0);
  if (id == -1) id = DialogManager::GetCurrentInstanceID();
  DialogInstance* instance = DialogManager::GetDialogInstance(id);
  if (!instance) return DialogPushNil(L);
  DialogItemInstance* item = instance->GetCurrentItemInstance();
  // The current item's chore controller comes first; the timed text fallback is looked up under
  // the same id.
  if (PlaybackController* controller = item ? item->GetChoreController() : nullptr)
    return DialogPushController(L, controller);
  // Timed text has a chore controller only in its create-chores mode.
  TimedText* timed = DialogUI::FindTimedText(id);
  return DialogPushController(L, timed ? timed->GetChoreController().Get() : nullptr);
}

int ScriptDialogGetPlaybackController(lua_State* L) {
  lua_checkstack(L, 2);
  DialogInstance* instance = DialogManager::GetDialogInstance(DialogIDArg(L, 1));
  lua_settop(L, 0);
  // An id that names nothing falls back to the current instance.
  if (!instance) instance = DialogManager::GetDialogInstance(DialogManager::GetCurrentInstanceID());
  DialogItemInstance* item = instance ? instance->GetCurrentItemInstance() : nullptr;
  return DialogPushController(L, item ? item->GetChoreController() : nullptr);
}

int ScriptDialogGetSoloItemChore(lua_State* L) {
  lua_checkstack(L, 2);
  DialogInstance* instance = DialogManager::GetDialogInstance(DialogIDArg(L, 1));
  lua_settop(L, 0);
  // Uses the solo item instance's current exchange; nil without a solo item, an exchange or a
  // loading chore.
  Ptr<DialogExchange> exchange = DialogCurrentExchange(instance ? instance->GetSoloItemInstance() : nullptr);
  if (!exchange) return DialogPushNil(L);
  return DialogPushLoadedHandle(L, exchange->mhChore);
}

// ---- resource queries

// The resource and the name argument; null when the resource is unusable.
DialogResource* DialogScriptResourceAndName(lua_State* L, Handle<DialogResource>& resource, String& name) {
  // Both values are handed back so the handle stays in the caller's frame while the returned
  // pointer is in use.
  lua_checkstack(L, 2);
  resource = DialogResourceArg(L, 1);
  name = StringArg(L, 2);
  lua_settop(L, 0);
  return resource.GetObject();
}

int ScriptDialogGetSoloItemUserdata(lua_State* L) {
  Handle<DialogResource> resource;
  String name;
  DialogResource* res = DialogScriptResourceAndName(L, resource, name);
  Ptr<DialogItem> item = res ? res->FindSoloItem(name, true) : Ptr<DialogItem>();
  if (!item) return DialogPushNil(L);
  LuaPushSymbol(L, item->mUserData);
  return 1;
}

int ScriptDialogGetSoloItemNumExchanges(lua_State* L) {
  Handle<DialogResource> resource;
  String name;
  DialogResource* res = DialogScriptResourceAndName(L, resource, name);
  Ptr<DialogItem> item = res ? res->FindSoloItem(name, false) : Ptr<DialogItem>();
  if (!item) return DialogPushNil(L);
  // mSize counts every slot of the exchange list, null ones included.
  lua_pushnumber(L, float(item->mExchanges.mSize));
  return 1;
}

int ScriptDialogGetText(lua_State* L) {
  Handle<DialogResource> resource;
  String name;
  DialogResource* res = DialogScriptResourceAndName(L, resource, name);
  Ptr<DialogText> text = res ? res->FindText(name) : Ptr<DialogText>();
  if (!text) return DialogPushText(L, String());
  // A missing text gives empty text; a found one passes through director's-comment stripping.
  return DialogPushText(L, DialogScriptText(text->mLangResProxy.GetText(true)));
}

// Appends a name at the next key of the table on top.
void DialogAppendName(lua_State* L, int& key, const String& name) {
  // Example: key 0 stores the name at index 1 and leaves key at 1. Index -3 reaches the table
  // below the pushed key and value.
  lua_pushnumber(L, float(++key));
  lua_pushlstring(L, name.c_str(), name.size());
  lua_settable(L, -3);
}

int ScriptDialogGetAllNames(lua_State* L) {
  const int count = lua_gettop(L);
  lua_checkstack(L, 4);
  const Handle<DialogResource> resource = DialogResourceArg(L, 1);
  // The kind is read only when there are exactly two arguments. It matches without case, so "SOLO"
  // lists solo items, and an unknown kind yields an empty table.
  const String kind = count == 2 ? StringArg(L, 2) : String();
  lua_settop(L, 0);
  DialogResource* res = resource.GetObject();
  if (!res) return DialogPushNil(L);
  lua_createtable(L, 0, 0);
  // Names are numbered from 1 across all groups in this order: dialogs, then solo items, then
  // texts.
  int key = 0;
  // Null elements behind dangling list ids are skipped.
  if (kind.empty() || kind.EqualsNoCase(String("interactive")))
    for (int32_t i = 0; i < res->mDialogs.mSize; ++i)
      if (Ptr<DialogDialog> dialog = res->GetDialog(i)) DialogAppendName(L, key, dialog->mName);
  if (kind.empty() || kind.EqualsNoCase(String("solo")))
    for (int32_t i = 0; i < res->mSoloItems.mSize; ++i)
      if (Ptr<DialogItem> item = res->GetSoloItem(i)) DialogAppendName(L, key, item->mName);
  if (kind.empty() || kind.EqualsNoCase(String("text")))
    for (int32_t i = 0; i < res->mTexts.mSize; ++i)
      if (Ptr<DialogText> text = res->GetText(i)) DialogAppendName(L, key, text->mName);
  return 1;
}

// The exchange of the unique id argument; null when the resource is
// unusable or the first element of that id is no exchange.
DialogExchange* DialogScriptExchangeArg(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<DialogResource> resource = DialogResourceArg(L, 1);
  const uint32_t uid = DialogExchangeUIDArg(L, 2);
  lua_settop(L, 0);
  DialogResource* res = resource.GetObject();
  Ptr<DialogBase> element = res ? res->FindElementByUID(uid) : Ptr<DialogBase>();
  if (!element || element->mDialogElemType != DialogBase::kExchange) return nullptr;
  // The kind code comes from the file: an element of another class that
  // claims to be an exchange answers nil rather than being read as one.
  // The resource owns its elements, and the caller's handle keeps it.
  return dynamic_cast<DialogExchange*>(element.Get());
}

int ScriptDialogExchangeGetNumLines(lua_State* L) {
  DialogExchange* exchange = DialogScriptExchangeArg(L);
  if (!exchange) return DialogPushNil(L);
  lua_pushnumber(L, float(exchange->GetNumLines()));
  return 1;
}

int ScriptDialogExchangeGetChore(lua_State* L) {
  DialogExchange* exchange = DialogScriptExchangeArg(L);
  if (!exchange) return DialogPushNil(L);
  return DialogPushLoadedHandle(L, exchange->mhChore);
}

// One report line per exchange of the item whose chore is missing or does
// not load: prefix + the item's name + "\t EXCHANGE NUMBER: " + position.
void DialogReportMissingChores(lua_State* L, int& key, const String& prefix, DialogItem& item) {
  // Positions count every slot, so a null exchange still uses up a number. Example: a missing
  // chore in the second exchange of item "Greet" adds prefix + "Greet\t EXCHANGE NUMBER: 2".
  for (int32_t i = 0; i < item.mExchanges.mSize; ++i) {
    Ptr<DialogExchange> exchange = item.GetExchange(i);
    if (!exchange || exchange->mhChore.GetObject()) continue;
    DialogAppendName(L, key, prefix + item.mName + "\t EXCHANGE NUMBER: " + String(int32_t(i + 1)));
  }
}

int ScriptDialogGetMissingChores(lua_State* L) {
  lua_checkstack(L, 4);
  const Handle<DialogResource> resource = DialogResourceArg(L, 1);
  lua_settop(L, 0);
  DialogResource* res = resource.GetObject();
  // An unusable resource returns no values rather than nil.
  if (!res) return 0;
  lua_createtable(L, 0, 0);
  int key = 0;
  const String file = String("FILE: ") + res->GetName();
  // Each branch list is scanned in this order, and its label is appended after the dialog and
  // branch part.
  const struct {
    DialogBranch::ItemList list;
    const char* label;
  } kLists[] = {{DialogBranch::kEnterItems, "\t ENTER ITEM: "},
                {DialogBranch::kItems, "\t ITEM: "},
                {DialogBranch::kExitItems, "\t EXIT ITEM: "}};
  for (int32_t d = 0; d < res->mDialogs.mSize; ++d) {
    Ptr<DialogDialog> dialog = res->GetDialog(d);
    if (!dialog) continue;
    for (int32_t b = 0; b < dialog->mBranches.mSize; ++b) {
      Ptr<DialogBranch> branch = dialog->GetBranch(b);
      if (!branch) continue;
      // Example: file "a", dialog "d" and branch "b" give "FILE: a\t DIALOG: d\t BRANCH: b",
      // followed by the list label and the item name.
      const String where = file + "\t DIALOG: " + dialog->mName + "\t BRANCH: " + branch->mName;
      for (const auto& list : kLists)
        for (int32_t i = 0; i < branch->List(list.list).mSize; ++i)
          if (Ptr<DialogItem> item = branch->GetItem(list.list, i))
            DialogReportMissingChores(L, key, where + list.label, *item);
    }
  }
  // Solo items are reported after every dialog, under their own label.
  for (int32_t s = 0; s < res->mSoloItems.mSize; ++s)
    if (Ptr<DialogItem> item = res->GetSoloItem(s)) DialogReportMissingChores(L, key, file + "\t SOLO ITEM: ", *item);
  return 1;
}

// Sets a field of the table on top.
void DialogSetField(lua_State* L, const char* field, const String& value) {
  // The table stays on top afterwards; index -3 is the table below the pushed key and value.
  lua_pushstring(L, field);
  lua_pushlstring(L, value.c_str(), value.size());
  lua_settable(L, -3);
}

int ScriptDialogGetSoloItemNotes(lua_State* L) {
  Handle<DialogResource> resource;
  String name;
  DialogResource* res = DialogScriptResourceAndName(L, resource, name);
  Ptr<DialogItem> item = res ? res->FindSoloItem(name, false) : Ptr<DialogItem>();
  // No values are returned when the resource or the item is missing.
  if (!item) return 0;
  lua_checkstack(L, 6);
  CollectTypedInfo info(GetMetaClassDescription<NoteCollection>());
  info.mFlags = DialogBase::kCollectChildElements;
  // Collects every NoteCollection the meta operation reaches from the item; results land in
  // info.mpResults, which the loop below allows to stay null.
  PerformMetaOperation(item.Get(), item->GetMetaClassDescription(), nullptr, eMetaOperation_CollectTyped, &info);
  lua_createtable(L, 0, 0);
  int key = 0;
  for (int32_t c = 0; info.mpResults && c < info.mpResults->mSize; ++c) {
    const auto* notes = static_cast<const NoteCollection*>(info.mpResults->mpStorage[c]);
    Set<int32_t> ids;
    // The ids land in a Set, so each note is visited once and in set order; ids without a note are
    // skipped.
    notes->CollectNoteIDs(ids, true);
    for (int32_t id : ids) {
      Note* note = notes->GetNote(id);
      if (!note) continue;
      for (int32_t e = 0; e < note->mEntries.mSize; ++e) {
        const Note::Entry* entry = note->mEntries[e].Get();
        if (!entry) continue;
        // Every entry of every note becomes a {category, text} table at the next integer key,
        // numbered from 1 across all collections.
        lua_pushnumber(L, float(++key));
        lua_createtable(L, 0, 2);
        DialogSetField(L, "category", entry->mCategory);
        DialogSetField(L, "text", entry->mText);
        lua_settable(L, -3);
      }
    }
  }
  return 1;
}

// ---- resource and runtime settings

int ScriptDialogSetBranchBackgroundChore(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<DialogResource> resource = DialogResourceArg(L, 1);
  const String dialogName = StringArg(L, 2);
  const String branchName = StringArg(L, 3);
  const Handle<Chore> chore = ScriptManager::GetHandle<Chore>(L, 4);
  lua_settop(L, 0);
  // The resource is looked up only when the chore loads. An unloaded chore or a missing resource,
  // dialog or branch changes nothing and reports nothing.
  DialogResource* res = chore.GetObject() ? resource.GetObject() : nullptr;
  Ptr<DialogDialog> dialog = res ? res->FindDialog(dialogName) : Ptr<DialogDialog>();
  Ptr<DialogBranch> branch = dialog ? dialog->FindBranch(branchName) : Ptr<DialogBranch>();
  if (branch) branch->mhBackgroundChore = chore;
  return 0;
}

int ScriptDialogSetDialogBackgroundChore(lua_State* L) {
  lua_checkstack(L, 2);
  const Handle<DialogResource> resource = DialogResourceArg(L, 1);
  const String dialogName = StringArg(L, 2);
  const Handle<Chore> chore = ScriptManager::GetHandle<Chore>(L, 3);
  lua_settop(L, 0);
  // Same rule as the branch version: nothing changes unless the chore loads.
  DialogResource* res = chore.GetObject() ? resource.GetObject() : nullptr;
  Ptr<DialogDialog> dialog = res ? res->FindDialog(dialogName) : Ptr<DialogDialog>();
  if (dialog) dialog->mhBackgroundChore = chore;
  return 0;
}

int ScriptDialogSetChoreAgentRemap(lua_State* L) {
  lua_checkstack(L, 2);
  // The remap is read before the stack is cleared, then replaces the whole stored map.
  const Map<String, String> remap = ReadScriptRemapPairs(L);
  lua_settop(L, 0);
  DialogManager::SetChoreAgentRemap(remap);
  return 0;
}

int ScriptDialogSetExchangeRepeatedCallback(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  // An empty name switches the callback off, because CallExchangeRepeatedCallback returns early on
  // an empty name.
  DialogManager::SetExchangeRepeatedCallback(name);
  return 0;
}

// ---- dialog UI callbacks

// The setters: the event's list holds the named function alone.
template <DialogUI::Event kEvent>
int ScriptDialogUISetCallback(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  // Clearing first makes each call replace the event's callbacks rather than add to them.
  CallbackList& callbacks = DialogUI::Callbacks(kEvent);
  callbacks.Clear();
  callbacks.PushBack(new LUAFunction(name));
  return 0;
}

int ScriptDialogUISetDlgTestCallback(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  DialogUI::SetDlgTestCallback(name);
  return 0;
}

// ---- behaviour switches

int ScriptTimedTextUseCreateChores(lua_State* L) {
  lua_settop(L, 0);
  *TimedText::GetOptions() |= TimedText::kOptionCreateChores;
  return 0;
}

template <int32_t kBit>
int ScriptDialogSetBehavior(lua_State* L) {
  // Each instantiation sets its one behaviour bit; nothing here clears it.
  lua_settop(L, 0);
  DialogManager::SetBehaviorFlag(kBit);
  return 0;
}

} // namespace

void RegisterDialogScriptFunctions() {
  using E = DialogUI::Event;
  // Each entry pairs a script name with its binding and a usage text; DialogSanityCheck is bound
  // to scriptargs::Ignore.
  static ScriptFunctionRegistration sFunctions[] = {
      {"DialogRun", ScriptDialogRun,
       "dialog resource, dialog name: text [, branch: text] -> instance id: number (-1 when none)"},
      {"DialogRunAndWait", ScriptDialogRunAndWait,
       "dialog resource, dialog name: text [, branch: text] -> waits, then nothing"},
      {"DialogContinue", ScriptDialogContinue, "instance id: integer, dialog name: text [, branch: text] -> boolean"},
      {"DialogContinueAndWait", ScriptDialogContinueAndWait,
       "instance id: integer, dialog name: text [, branch: text] -> waits, then nothing"},
      {"DialogWait", ScriptDialogWait, "instance id: integer -> waits, then nothing"},
      {"DialogStop", ScriptDialogStop, "instance id: integer -> boolean"},
      {"DialogStopAll", ScriptDialogStopAll, "none -> nothing"},
      {"DialogExists", ScriptDialogExists, "dialog resource, name: text [, playable: boolean] -> boolean"},
      {"DialogIsRunning", ScriptDialogIsRunning, "[instance id: integer] -> boolean"},
      {"DialogGetCurrentID", ScriptDialogGetCurrentID, "none -> number or nil"},
      {"DialogLineIsRunning", ScriptDialogLineIsRunning, "none -> boolean"},
      {"DialogIsSoloItemRunning", ScriptDialogIsSoloItemRunning, "instance id: integer -> boolean"},
      {"DialogIsSoloItemCutscene", ScriptDialogIsSoloItemCutscene, "instance id: integer -> boolean"},
      {"DialogItemExitsDialog", ScriptDialogItemExitsDialog, "instance id: integer -> boolean or nil"},
      {"DialogExchangeExitsDialog", ScriptDialogExchangeExitsDialog, "instance id: integer -> boolean or nil"},
      {"DialogClearRuntimeState", ScriptDialogClearRuntimeState, "none -> nothing"},
      {"DialogAdvanceCurrentLine", ScriptDialogAdvanceCurrentLine, "[instance id: integer] -> nothing"},
      {"DialogSanityCheck", scriptargs::Ignore, "any... -> nothing"},
      {"DialogSelectChoice", ScriptDialogSelectChoice, "instance id: integer, choice: integer (from 1) -> boolean"},
      {"DialogGetNumChoices", ScriptDialogGetNumChoices, "instance id: integer -> number (-1 without the instance)"},
      {"DialogGetChoiceDispText", ScriptDialogGetChoiceDispText,
       "instance id: integer, choice: integer (from 1) -> text"},
      {"DialogGetChoiceFirstLine", ScriptDialogGetChoiceFirstLine,
       "instance id: integer, choice: integer (from 1) -> text"},
      {"DialogGetChoiceName", ScriptDialogGetChoiceName, "instance id: integer, choice: integer (from 1) -> text"},
      {"DialogGetChoiceUserdata", ScriptDialogGetChoiceUserdata,
       "instance id: integer, choice: integer (from 1) -> symbol or nil"},
      {"DialogGetChoiceTexture", ScriptDialogGetChoiceTexture,
       "instance id: integer, choice: integer (from 1) -> texture handle or nil"},
      {"DialogGetInstanceActiveDlgName", ScriptDialogGetInstanceActiveDlgName, "instance id: integer -> text"},
      {"DialogSetBranch", ScriptDialogSetBranch,
       "instance id: integer or nil (current), dialog name: text, branch: text -> nothing"},
      {"DialogJumpToBranch", ScriptDialogJumpToBranch,
       "instance id: integer or nil (current), branch: text -> boolean"},
      {"DialogGetCurPlaybackController", ScriptDialogGetCurPlaybackController,
       "[instance id: integer] -> controller or nil"},
      {"DialogGetPlaybackController", ScriptDialogGetPlaybackController, "instance id: integer -> controller or nil"},
      {"DialogGetSoloItemChore", ScriptDialogGetSoloItemChore, "instance id: integer -> chore handle or nil"},
      {"DialogGetSoloItemUserdata", ScriptDialogGetSoloItemUserdata,
       "dialog resource, item name: text -> symbol or nil"},
      {"DialogGetSoloItemNumExchanges", ScriptDialogGetSoloItemNumExchanges,
       "dialog resource, item name: text -> number or nil"},
      {"DialogGetText", ScriptDialogGetText, "dialog resource, text name: text -> text"},
      {"DialogGetAllNames", ScriptDialogGetAllNames,
       "dialog resource [, kind: \"interactive\", \"solo\" or \"text\"] -> table of names, or nil"},
      {"DialogExchangeGetNumLines", ScriptDialogExchangeGetNumLines,
       "dialog resource, exchange unique id: integer -> number or nil"},
      {"DialogExchangeGetChore", ScriptDialogExchangeGetChore,
       "dialog resource, exchange unique id: integer -> chore handle or nil"},
      {"DialogGetMissingChores", ScriptDialogGetMissingChores, "dialog resource -> table of texts, or nothing"},
      {"DialogGetSoloItemNotes", ScriptDialogGetSoloItemNotes,
       "dialog resource, item name: text -> table of {category, text}, or nothing"},
      {"DialogSetBranchBackgroundChore", ScriptDialogSetBranchBackgroundChore,
       "dialog resource, dialog name: text, branch: text, chore -> nothing"},
      {"DialogSetDialogBackgroundChore", ScriptDialogSetDialogBackgroundChore,
       "dialog resource, dialog name: text, chore -> nothing"},
      {"DialogSetChoreAgentRemap", ScriptDialogSetChoreAgentRemap, "[actor: text, agent: text]... -> nothing"},
      {"DialogSetExchangeRepeatedCallback", ScriptDialogSetExchangeRepeatedCallback,
       "callback: function name -> nothing"},
      {"DialogUISetNewChoiceCallback", ScriptDialogUISetCallback<E::kNewChoice>, "callback: function name -> nothing"},
      {"DialogUISetDlgBeginCallback", ScriptDialogUISetCallback<E::kDlgBegin>, "callback: function name -> nothing"},
      {"DialogUISetDlgEndCallback", ScriptDialogUISetCallback<E::kDlgEnd>, "callback: function name -> nothing"},
      {"DialogUISetBranchBeginCallback", ScriptDialogUISetCallback<E::kBranchBegin>,
       "callback: function name -> nothing"},
      {"DialogUISetBranchEndCallback", ScriptDialogUISetCallback<E::kBranchEnd>, "callback: function name -> nothing"},
      {"DialogUISetItemBeginCallback", ScriptDialogUISetCallback<E::kItemBegin>, "callback: function name -> nothing"},
      {"DialogUISetItemEndCallback", ScriptDialogUISetCallback<E::kItemEnd>, "callback: function name -> nothing"},
      {"DialogUISetExchangeBeginCallback", ScriptDialogUISetCallback<E::kExchangeBegin>,
       "callback: function name -> nothing"},
      {"DialogUISetExchangeEndCallback", ScriptDialogUISetCallback<E::kExchangeEnd>,
       "callback: function name -> nothing"},
      {"DialogUISetDlgTestCallback", ScriptDialogUISetDlgTestCallback, "callback: function name -> nothing"},
      {"TimedTextUseCreateChores", ScriptTimedTextUseCreateChores, "none -> nothing"},
      {"DialogSetBCItemExecuteBehavior", ScriptDialogSetBehavior<DialogManager::kBCItemExecuteBehavior>,
       "none -> nothing"},
      {"DialogSetBCEnterItemBehavior", ScriptDialogSetBehavior<DialogManager::kBCEnterItemBehavior>, "none -> nothing"},
      {"DialogSetBGChoreBehaviorVersion2", ScriptDialogSetBehavior<DialogManager::kBGChoreBehaviorVersion2>,
       "none -> nothing"},
      {"DialogSetAllowDispTextForEmptyExchangesBehavior",
       ScriptDialogSetBehavior<DialogManager::kAllowDispTextForEmptyExchanges>, "none -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eDialog, sFunctions);
}
