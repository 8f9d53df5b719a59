/*
 * Drives the branch-dialog runtime from tests. The constructor installs the default property sets
 * and hooks, clears runtime state and registers one listener per UI event. Each listener appends
 * to a shared static log, which Log drains. Build parses a text outline into a new cached resource
 * and numbers its elements. Frame then advances the controllers before the manager steps. The
 * destructor resets the singleton manager, every event's callbacks, the hooks and the controllers,
 * so the next fixture starts clean.
 */
#pragma once
// The branch-dialog runtime under test: a dialog resource built from a text
// outline (the dlgtool outline's kinds and fields, docs/FORMATS.md) and
// registered in the cache, chores made in memory with set lengths, the
// dialog UI's callbacks recorded into one event log, and a frame of 16 ms
// that advances the controllers and then runs the manager's step, in the
// frame loop's order.
#include "BranchDialogTestKit.h"
#include "animation/controller/PlaybackController.h"
#include "app/DialogPreferences.h"
#include "chore/Chore.h"
#include "dialog/legacy/DialogElementInstance.h"
#include "dialog/legacy/DialogHooks.h"
#include "dialog/legacy/DialogInstance.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/DialogUI.h"
#include "language/LanguageHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptRunKit.h"

#include <sstream>
#include <string>
#include <vector>

namespace branchruntest {

// The listeners are plain function pointers with no captures, so they reach the log through this
// function-local static. The static outlives each fixture, so the constructor clears it.
inline std::vector<std::string>& BranchRunLog() {
  static std::vector<std::string> sLog;
  return sLog;
}

// Each entry is the prefix followed by the id, for example "x+ 3".
inline void BranchRunNote(const char* what, int32_t id) { BranchRunLog().push_back(what + std::to_string(id)); }

class BranchRunFixture : public branchdialogtest::BranchDialogFixture {
protected:
  BranchRunFixture() {
    CreateDefaultDialogPropertySets();
    InstallBranchDialogHooks();
    DialogManager::ClearRuntimeState();
    BranchRunLog().clear();
    using E = DialogUI::Event;
    // The unary + turns each capture-less lambda into the plain function pointer that Listen
    // takes.
    Listen(
        E::kNewChoice, +[](int32_t id) { BranchRunNote("choices ", id); });
    Listen(
        E::kDlgBegin, +[](int32_t id) { BranchRunNote("dlg+ ", id); });
    Listen(
        E::kDlgEnd, +[](int32_t id) { BranchRunNote("dlg- ", id); });
    Listen(
        E::kBranchBegin, +[](int32_t id) { BranchRunNote("branch+ ", id); });
    Listen(
        E::kBranchEnd, +[](int32_t id) { BranchRunNote("branch- ", id); });
    Listen(
        E::kItemBegin, +[](int32_t id) { BranchRunNote("item+ ", id); });
    Listen(
        E::kItemEnd, +[](int32_t id) { BranchRunNote("item- ", id); });
    Listen(
        E::kExchangeBegin, +[](int32_t id) { BranchRunNote("x+ ", id); });
    Listen(
        E::kExchangeEnd, +[](int32_t id) { BranchRunNote("x- ", id); });
  }
  // DialogManager::Get() is shared across tests, so its behavior flags, repeat callback and logic
  // keys are reset here. Every event's callback list is emptied so the next fixture's listeners do
  // not stack on these.
  ~BranchRunFixture() override {
    DialogManager::ClearInstances();
    DialogManager::ClearRuntimeState();
    DialogManager& m = DialogManager::Get();
    m.mBehaviorFlags = 0;
    m.mExchangeRepeatedCallback = String();
    m.mLogicKeysToCheck.Clear();
    for (int i = 0; i < DialogUI::kEventCount; ++i) DialogUI::Callbacks(DialogUI::Event(i)).Clear();
    ScriptManager::Hooks().mFindDialogEndCallbacks = nullptr;
    GetLanguageHooks().currentBranchInstanceID = nullptr;
    GetLanguageHooks().branchInstanceShowsText = nullptr;
    PlaybackController::KillAll();
  }

  static void Listen(DialogUI::Event event, void (*fn)(int32_t)) {
    // Each call adds a new heap-allocated wrapper to the end of that event's callback list.
    DialogUI::Callbacks(event).PushBack(new Function1<int32_t>(fn));
  }

  // Builds the outline into a new resource "run<N>.dlg" in the cache and
  // answers its handle. Unique ids are 1, 2, ... in outline order.
  Handle<DialogResource> Build(const std::string& outline) {
    auto* res = new DialogResource();
    // Resources are named run1.dlg, run2.dlg and so on, counted per fixture.
    const String name = String("run") + String(int32_t(++mBuilt)) + ".dlg";
    res->SetName(name);
    Handle<DialogResource> handle(ObjCacheMgr::GetInstance()->AddCachedObject(name, res));
    // This aliases mLastUID, so a second Build in the same fixture goes on numbering after the
    // first resource's last id.
    uint32_t& uid = mLastUID;
    Ptr<DialogDialog> dialog;
    Ptr<DialogBranch> branch;
    Ptr<DialogItem> item;
    std::istringstream lines(outline);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string kind, word;
      words >> kind;
      // Blank lines are skipped.
      if (kind.empty()) continue;
      std::string elementName;
      std::vector<std::pair<std::string, std::string>> fields;
      while (words >> word) {
        const size_t eq = word.find('=');
        // A word without '=' sets the element's name, and the last such word wins. Each key=value
        // word is kept in order and applied after the id is set.
        if (eq == std::string::npos) elementName = word;
        else fields.emplace_back(word.substr(0, eq), word.substr(eq + 1));
      }
      DialogBase* element = nullptr;
      if (kind == "dialog") {
        dialog = res->CreateDialog();
        dialog->mName = elementName.c_str();
        element = dialog.Get();
      } else if (kind == "branch") {
        // A branch of that name that already exists, such as the dialog's start branch, is reused.
        // This needs an earlier dialog line.
        branch = dialog->FindBranch(String(elementName.c_str()));
        if (!branch) branch = dialog->AddNewBranch();
        branch->mName = elementName.c_str();
        element = branch.Get();
      } else if (kind == "enter" || kind == "item" || kind == "exit" || kind == "solo") {
        // Enter, exit and plain items go on the current branch, while a solo item comes from the
        // resource itself.
        item = kind == "enter"  ? branch->AddNewEnterItem()
               : kind == "exit" ? branch->AddNewExitItem()
               : kind == "item" ? branch->AddNewItem()
                                : res->CreateSoloItem();
        item->mName = elementName.c_str();
        element = item.Get();
      } else if (kind == "exchange") {
        // An exchange is added to the most recent item.
        element = item->AddNewExchange().Get();
      }
      // Lines of any other kind are skipped and use up no id.
      if (!element) continue;
      // Ids follow line order. For example, "dialog d", "branch START", "item a" and "exchange"
      // get 1, 2, 3 and 4.
      element->mUID = ++uid;
      for (auto& [key, value] : fields) Apply(element, key, value);
    }
    // Branches the outline did not name (a dialog's own start branch) get
    // ids after the rest.
    for (auto& [id, b] : res->mResBranches)
      if (b->mUID == 0) b->mUID = ++uid;
    return handle;
  }

  // A chore of that length in the cache.
  Handle<Chore> MakeChore(const char* name, float seconds, int32_t flags = 0) {
    auto* chore = new Chore();
    chore->SetLength(seconds);
    chore->mFlags.mFlags = flags;
    // The chore is cached under the given name, so outline chore= and background= fields can refer
    // to it by that name.
    return Handle<Chore>(ObjCacheMgr::GetInstance()->AddCachedObject(String(name), chore));
  }

  // One 16 ms frame: controllers first, then the dialog manager.
  void Frame() {
    // Controllers advance before the manager's step, which matches the frame loop's order.
    PlaybackController::AdvanceAll(0.016f, 0.016f);
    DialogManager::Update();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  std::string Log() {
    std::string all;
    // Entries are joined with ", ", and the log is emptied so each call answers only what happened
    // since the previous one.
    for (const auto& e : BranchRunLog()) all += (all.empty() ? "" : ", ") + e;
    BranchRunLog().clear();
    return all;
  }

  // The choice names the instance offers.
  static std::string Choices(int32_t id) {
    DialogInstance* instance = DialogManager::GetDialogInstance(id);
    std::string names;
    // Gives an empty string when no instance has that id.
    for (int32_t i = 0; instance && i < instance->GetNumChoices(); ++i)
      names += (names.empty() ? "" : " ") + std::string(instance->GetChoiceName(i).c_str());
    return names;
  }

  static void Select(int32_t id, const char* name) {
    DialogInstance* instance = DialogManager::GetDialogInstance(id);
    ASSERT_NE(instance, nullptr);
    for (int32_t i = 0; i < instance->GetNumChoices(); ++i)
      if (instance->GetChoiceName(i).EqualsNoCase(String(name))) return instance->SelectChoice(i);
    FAIL() << "no choice " << name;
  }

private:
  // A key is tried against every type the element is, and keys that none of them know are ignored.
  // A non-numeric value becomes 0 through atoi. "mode" stores the number as it stands.
  static void Apply(DialogBase* element, const std::string& key, const std::string& value) {
    const String v(value.c_str());
    const int32_t number = std::atoi(value.c_str());
    // "background" applies to any kind of element and names a chore handle.
    if (key == "background") element->mhBackgroundChore = Handle<Chore>(v);
    if (auto* b = dynamic_cast<DialogBranch*>(element)) {
      if (key == "enter-script") b->mEnterScript = v;
      if (key == "exit-script") b->mExitScript = v;
      if (key == "persist") b->mPersistBGChore = number != 0;
    }
    if (auto* i = dynamic_cast<DialogItem*>(element)) {
      if (key == "branch") i->mBranchLink = v;
      if (key == "exit") i->mExitTrigger = number;
      if (key == "enter-script") i->mEnterScript = v;
      if (key == "exit-script") i->mExitScript = v;
      if (key == "spoken") i->mbSpoken = number != 0;
      if (key == "fallback") i->mbFallbackModeOn = number != 0;
      if (key == "input") i->mFallbackInput = number;
      if (key == "reset") i->mbResetCurExchangeOnBranchReEntry = number != 0;
      if (key == "mode") i->mPlaybackMode.mVal = number;
      if (key == "hidden") {
        // Unavailable: a dependent branch that never runs.
        i->mDependentVisBranch = v;
      }
    }
    if (auto* x = dynamic_cast<DialogExchange*>(element)) {
      if (key == "branch") x->mBranchLink = v;
      if (key == "exit") x->mExitTrigger = number;
      if (key == "enter-script") x->mEnterScript = v;
      if (key == "exit-script") x->mExitScript = v;
      if (key == "chore") x->mhChore = Handle<Chore>(v);
    }
  }

  int mBuilt = 0;
  // Holds the last id handed out, shared by all Build calls in this fixture.
  uint32_t mLastUID = 0;
};

} // namespace branchruntest
