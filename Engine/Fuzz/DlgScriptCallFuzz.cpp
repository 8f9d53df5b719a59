// Sequences of calls of the "dlg" script functions over the sample's staged
// dialog "intro.dlog" and the choices dialog "dlgchoices.dlog", and of the
// "dialog" functions over its branch dialog "sample_branch.dlg", chosen by
// the fuzzer's bytes (the byte form of ScriptCallText.h), with arguments
// from a pool of awkward values: nil, booleans, -1, 0, NaN, 2^31, 2^32,
// "dlg_id: " texts of the dialog's node and folder child and of garbage,
// node, dialog, branch, item and text names, the dialog's resource table,
// tables that are no object, a script callback that selects the first
// choice, the ids of a run of each system started before each input, the id
// of a run offering choices with the input id of its first choice, and the
// name of a script function that lists choices (for the callbacks). A run goes on the main stack or as a script thread
// (where Yield, one more name, puts frames between calls), each call direct or under pcall, then a few frames of the
// dialog manager and the script threads. Nothing may crash and the main stack must end where it began.
#include "QuietConsole.h"
#include "ScriptCallText.h"
#include "StartFolderGuard.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "app/DialogPreferences.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/DCArray.h"
#include "core/String.h"
#include "dialog/legacy/DialogHooks.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/DialogScriptFunctions.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/legacy/TimedText.h"
#include "dialog/legacy/data/DialogResource.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgScriptFunctions.h"
#include "meta/IntrinsicMeta.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptManager.h"
#include "script/ThreadScriptFunctions.h"
#include "scriptvm/ScriptVMAux.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Pool slots 8 to 10 are filled in C++: the "dlg_id: " texts of the start
// node and the folder's chain child, and the dialog's resource table; 11 is
// the id of the run each input starts, 36 that of the branch dialog's run,
// 40 that of the choices run and 41 the input id of its first choice.
constexpr char kDlgFuzzPool[] = R"(
function DialogFuzzChoose(id) DialogSelectChoice(id, 1) end
pool = {true, false, -1, 0, 0/0, 2^31, "dlg_id: ", false, false, false, false,
        "dlg_id: 12x", "dlg_id: dlg_id: 7", "DLG_ID: 1", "start", "wait", "main-chain",
        "intro", "intro.dlog", "nosuch", {}, {__ScriptObject = 1}, 1.5, "a", "b",
        "sample_branch.dlg", "sample_branch", "Greeting", "Shout", "Ask", "Bye", "Sign", "Details",
        "SOLO", "text", false, 2^32, "DialogFuzzChoose", 2, -1, -1, "cb"}
function cb(id) DlgGetChoices(id) end
)";
constexpr int kDlgFuzzPoolSize = 42;
constexpr int kDlgFuzzMaxCalls = 24;

std::vector<std::string>& DlgFuzzNames() {
  static std::vector<std::string> sNames;
  return sNames;
}

void DlgFuzzPushIdText(lua_State* L, const char* objectName) {
  ScriptManager::PushDlgObjID(L, DlgObjID(Symbol(objectName)));
}

lua_State* DlgFuzzState() {
  static lua_State* sState = [] {
    QuietConsole();
    RegisterIntrinsicMetaOperations();
    static ObjCacheMgr sCache;
    static FileSysBase sFileSys;
    static DirectoryWin32 sFolder(diskpath::ToEnginePath(DLG_FUZZ_DATA_DIR "/"), true);
    sFileSys.AddSearchDirectory(&sFolder, false);
    sFileSys.SetDirectory(FileSysBase::eGameDataDirectory, &sFolder);
    DescribeDlgStoredClasses();
    EnableDialogSystemVersion2();
    DlgManager::Initialize();
    RegisterThreadScriptFunctions();
    RegisterDlgScriptFunctions();
    // The branch-dialog runtime as start-up makes it (dialog system 1 is
    // what the "dialog" functions drive; both run side by side here).
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    CreateDefaultDialogPropertySets();
    InstallBranchDialogHooks();
    DialogManager::Initialize();
    DialogUI::Initialize();
    RegisterDialogScriptFunctions();
    for (ScriptBindingArea area : {ScriptBindingArea::eDlg, ScriptBindingArea::eDialog})
      for (const ScriptFunctionRegistration* r = GetScriptFunctionGroup(area).mpFirst; r; r = r->mpNext)
        DlgFuzzNames().push_back(r->mpName);
    // In a thread, Yield puts frames between the calls.
    DlgFuzzNames().push_back("Yield");
    ScriptManager::SetBootScript(String(), false);
    ScriptManager::CreateState();
    lua_State* L = ScriptManager::GetState();
    luaL_dostring(L, kDlgFuzzPool);
    lua_getglobal(L, "pool");
    DlgFuzzPushIdText(L, "intro.dlog/start");
    lua_rawseti(L, -2, 8);
    DlgFuzzPushIdText(L, "intro.dlog/main-chain");
    lua_rawseti(L, -2, 9);
    // Without the dialog the calls would test nothing but their misses.
    const Handle<Dlg> intro(String("intro.dlog"));
    if (!intro.GetObject() || ScriptManager::PushHandle(L, intro) == 0) std::abort();
    if (!Handle<Dlg>(String("dlgchoices.dlog")).GetObject()) std::abort();
    lua_rawseti(L, -2, 10);
    lua_settop(L, 0);
    if (!Handle<DialogResource>(String("sample_branch.dlg")).GetObject()) std::abort();
    std::atexit([] {
      // The script callbacks hold references into the state: they go first.
      for (int i = 0; i < DialogUI::kEventCount; ++i) DialogUI::Callbacks(DialogUI::Event(i)).Clear();
      DialogUI::SetDlgTestCallback(String());
      ScriptManager::DestroyState();
      DialogManager::ClearInstances();
      DialogUI::Reset();
      DlgManager::Shutdown();
    });
    return L;
  }();
  return sState;
}

void DlgFuzzFrame() {
  PlaybackController::AdvanceAll(0.1f, 0.1f);
  if (DlgManager* manager = DlgManager::GetManager()) manager->PeriodicCall();
  DialogManager::Update();
  DialogUI::Get().PeriodicCall();
  ScriptManager::StepThreads(0.1f);
  ScriptManager::SweepDeadThreads();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The dialogs' folder is made current as it is scanned, at the first input.
  const StartFolderGuard startFolder;
  lua_State* L = DlgFuzzState();
  if (size == 0) return 0;
  const int top = lua_gettop(L);
  luaL_dostring(L,
                "pool[11] = DlgRun('intro', 'start') or -1 "
                "pool[36] = DialogRun('sample_branch.dlg', 'Greeting') or -1 "
                "pool[40] = DlgRun('dlgchoices', 'start') or -1");
  lua_settop(L, top);
  // One frame lets the choices run make its offer.
  DlgFuzzFrame();
  luaL_dostring(L, "pool[41] = (DlgGetChoices(pool[40])[1] or {})['Choice ID'] or -1");
  lua_settop(L, top);
  const std::string text = ScriptCallsText(DlgFuzzNames(), kDlgFuzzPoolSize, kDlgFuzzMaxCalls, data, size, 1);
  if (data[0] & 1) {
    Ptr<ScriptObject> thread = ScriptManager::StartThreadFromString(text.c_str());
  } else if (luaL_loadstring(L, text.c_str()) == 0) {
    lua_pcall(L, 0, 0, 0);
  }
  lua_settop(L, top);
  for (int frame = 0; frame < 8; ++frame) DlgFuzzFrame();
  if (lua_gettop(L) != top) std::abort();
  // What is still running ends here, so inputs do not pile runs and
  // threads up.
  if (DlgManager* manager = DlgManager::GetManager()) manager->StopAll();
  for (ScriptObject* thread = ScriptObject::ThreadList().GetHead(); thread; thread = ScriptObject::List::Next(thread))
    thread->SetThreadState(ScriptObject::kThreadDead);
  ScriptManager::SweepDeadThreads();
  ClearExchangeChoreAgentRemap();
  // The branch dialogs too; the switches and callbacks go back to their
  // start-up state so that every input starts alike.
  DialogManager::ClearInstances();
  DialogUI::Reset();
  for (int i = 0; i < DialogUI::kEventCount; ++i) DialogUI::Callbacks(DialogUI::Event(i)).Clear();
  DialogUI::SetDlgTestCallback(String());
  DialogManager::Get().mBehaviorFlags = 0;
  DialogManager::SetChoreAgentRemap(Map<String, String>());
  DialogManager::SetExchangeRepeatedCallback(String());
  *TimedText::GetOptions() = 0;
  // Callbacks registered by the input go with it.
  DlgClearAllCallbacks();
  if (lua_gettop(L) != top) std::abort();
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
