/*
 * Implements the node-graph dialog manager and the version switch that gates it.
 * IsDialogSystemVersion2 reads dialog_system_info.prop once and caches the answer. Initialize
 * builds the single manager only when that answer is 2: it fills the node-type bit table,
 * registers the class and instance creators, and points the script, language and text-render hooks
 * at the manager. Each frame, PeriodicCall applies pending choices, steps every run through the
 * executor's Update, and then replays any stops asked for during that walk. A run's start and end
 * fire the begin and end callback lists; the end also removes the run's choices, fades its idles
 * and runs its post-exit scripts.
 */
#include "dialog/runtime/DlgManager.h"

#include "Platform/Debug/FrameTrace.h"
#include "chore/Idle.h"
#include "core/ConsoleHook.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/TextMarkup.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeChainContext.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgConditionInstance.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "language/LanguageHooks.h"
#include "meta/propertyset/PropertySet.h"
#include "render/objects/RenderObjectText.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptManager.h"

#include <array>

namespace {
// -1: not read yet; otherwise the version read (1 when missing).
int gDlgSystemVersion = -1;
// Indexed by node type minus one and filled with 1 << i only in Initialize, so before that
// DlgNodeTypeBit gives 0 for every type; type 10 (sequence), for example, reads index 9 and gets
// 512.
std::array<int32_t, 17> gDlgNodeTypeBits{};

const char kDlgSystemInfoName[] = "dialog_system_info.prop";
const Symbol kDlgSystemVersionKey("Dialog System Version");
const char kDlgRuntimeLogicName[] = "runtime_dialog_logic.prop";

// A text object's text from the text node of that name: the node's line,
// with its bracketed and braced sections removed.
bool DlgManagerNodeText(const Handle<Dlg>& dialog, const String& nodeName, String& text) {
  // Without a manager (dialog system 2 off, or not yet initialized) no text is given and the
  // caller gets false.
  if (!DlgManager::GetManager()) return false;
  // The context exists only so the name can be resolved against this dialog; it is never stepped.
  const Ptr<DlgContext> context = new DlgContext(dialog, DlgContext::kModeEvaluateAndRecord, nullptr, nullptr);
  DlgNodeCriteria criteria;
  criteria.AddClassID(DlgNodeText::kType);
  // The criteria admit text nodes only, so a node of another kind with the same name yields null;
  // the cast guards the pointer type as well.
  auto* node = dynamic_cast<DlgNodeText*>(DlgManager::FindNodeByName(context, dialog, Symbol(nodeName), criteria));
  if (!node) return false;
  text = node->mLangResProxy.GetText(true, true);
  StripBracketedText(text);
  return true;
}
} // namespace

// ------------------------------------------------------------- the switch

bool IsDialogSystemVersion2() {
  // Any value read earlier, including the 1 used for a missing file, is reused;
  // ResetDialogSystemVersionCache sets -1 to force a fresh read.
  if (gDlgSystemVersion >= 0) return gDlgSystemVersion == 2;
  // Set before the read, so a missing file, an unloadable set or a missing key all leave version
  // 1.
  gDlgSystemVersion = 1;
  FileSysBase* files = FileSysBase::Get();
  if (files && files->ExistsFile(String(kDlgSystemInfoName))) {
    const Handle<PropertySet> info{String(kDlgSystemInfoName)};
    int version = 0;
    // Only a key value of exactly 2 turns the system on; any other number read is cached and
    // reported as not version 2.
    if (PropertySet* set = info.GetObject(); set && set->GetKeyValue<int>(kDlgSystemVersionKey, version, 1))
      gDlgSystemVersion = version;
  }
  return gDlgSystemVersion == 2;
}

void ResetDialogSystemVersionCache() { gDlgSystemVersion = -1; }

DlgSystemHooks& GetDlgSystemHooks() {
  static DlgSystemHooks sHooks;
  return sHooks;
}

void EnableDialogSystemVersion2() {
  // Already on: no console print and no second language reselection.
  if (gDlgSystemVersion == 2) return;
  ConsoleHookPrint(1, "Dlg System", "Dialog 2.0 Enabled\n");
  gDlgSystemVersion = 2;
  // The hook may never have been filled; the std::function is tested before it is called.
  if (const auto& select = GetDlgSystemHooks().mSelectLanguageDatabase) select();
}

void EnableDialogSystem2(bool on) {
  if (on) EnableDialogSystemVersion2();
}

void ReleaseDialogLogicSet() {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return;
  HandleObjectInfo* info = cache->FindCachedObject(kDlgRuntimeLogicName);
  // Only a real cache record with a loaded object is unloaded; a miss, the cache's null record, or
  // an unloaded entry is left alone.
  if (info && info != cache->GetNullRecord() && info->GetObject()) cache->UnloadInfo(info);
}

Handle<PropertySet> GetRuntimeDialogLogicProps() { return PropertySet::FindOrCreate(String(kDlgRuntimeLogicName)); }

int32_t DlgNodeTypeFromName(const String& name) {
  static const struct {
    const char* mText;
    int32_t mType;
  } kNames[] = {{"choices", 1},   {"conditional", 2}, {"chore", 3}, {"exchange", 4}, {"exit", 5},
                {"idle", 6},      {"jump", 7},        {"logic", 8}, {"script", 9},   {"sequence", 10},
                {"parallel", 16}, {"start", 11},      {"text", 12}, {"wait", 13},    {"cancel choices", 15},
                {"notes", 14},    {"marker", 17}};
  for (const auto& entry : kNames)
    if (name.EqualsNoCase(String(entry.mText))) return entry.mType;
  // 19 is the fallback for unknown text, and DlgNodeTypeBit maps it to 0.
  return 19;
}

int32_t DlgNodeTypeBit(int32_t type) {
  // Valid types are 1 to 17: type 17 (marker) reads index 16 and gives 1 << 16, while 0 or 19
  // gives 0.
  return type >= 1 && type <= int32_t(gDlgNodeTypeBits.size()) ? gDlgNodeTypeBits[size_t(type - 1)] : 0;
}

// ------------------------------------------------------------ the manager

DlgManager::DlgManager() { muFlags |= 3u; }

DlgManager::~DlgManager() {
  // Stops still queued at destruction are dropped, not replayed.
  mStopCommands.Clear();
  // The executor's own destructor removes what is left, with its empty
  // hook: the manager's end-of-run work needs a whole manager.
}

void DlgManager::Initialize() {
  // Returns early when version 2 is off or a manager already exists, so a repeat call changes
  // nothing.
  if (!IsDialogSystemVersion2() || spManager) return;
  spManager = new DlgManager();
  DlgNodeChainContext::RegisterAll();
  // Bit i belongs to node type i + 1.
  for (size_t i = 0; i < gDlgNodeTypeBits.size(); ++i) gDlgNodeTypeBits[i] = int32_t(1) << i;
  RegisterDlgClasses();
  RegisterDlgConditionInstanceCreators();
  RegisterDlgNodeInstanceCreators();
  // The script host's dialog waits and the language lookup reach the
  // manager through these.
  ScriptManager::Hooks().mFindDlgEndCallbacks = [](int32_t id) -> CallbackList* {
    // The manager is fetched when the hook is called, so after Shutdown the hook returns null
    // instead of reaching a deleted manager.
    DlgManager* manager = GetManager();
    const Ptr<DlgInstance> instance = manager ? manager->FindInstance(id) : Ptr<DlgInstance>();
    return instance ? &instance->mEndCallbacks : nullptr;
  };
  GetLanguageHooks().allowEndlessAliasChains = [] {
    const DlgManager* manager = GetManager();
    return manager && (manager->muBehaviorFlags & kBehaviorEndlessLangAliasChain);
  };
  // The lines a dialog chore starts learn their run from here.
  GetLanguageHooks().currentDialogInstanceID = [] {
    const DlgManager* manager = GetManager();
    return manager ? manager->miPlaybackInstanceID : UID::InvalidID();
  };
  RenderObject_Text::SourceHooks().mDlgNodeText = &DlgManagerNodeText;
  // Set last; Shutdown acts only on a manager that has this flag.
  spManager->mbInitialized = true;
}

void DlgManager::Shutdown() {
  DlgManager* manager = spManager;
  if (!manager || !manager->mbInitialized) return;
  // Callback lists are emptied before the runs are removed, so any end notification that the
  // removal triggers finds nothing registered.
  DlgClearAllCallbacks();
  manager->RemoveAllInstances();
  ClearDlgClassRegistries();
  manager->mbInitialized = false;
  // Cleared before the delete, so GetManager returns null while the manager is being destroyed.
  spManager = nullptr;
  delete manager;
}

void DlgManager::Reset() {
  DlgManager* manager = spManager;
  if (!manager) return;
  manager->StopAll();
  ClearExchangeChoreAgentRemap();
}

Handle<PropertySet> DlgManager::GetStateProps() { return PropertySet::FindOrCreate(String("all_dlg_state.prop")); }

void DlgManager::ClearRuntimeState() {
  const Handle<PropertySet> state = GetStateProps();
  if (PropertySet* set = state.GetObject()) set->Clear();
}

DlgNode* DlgManager::FindNodeByName(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, Symbol name,
                                    const DlgNodeCriteria& criteria) {
  Handle<Dlg> use = dlg;
  if (use.IsEmpty() && context) use = context->GetDlg();
  Dlg* dialog = use.GetObject();
  DlgNode* node = dialog ? dialog->FindNodeByName(name) : nullptr;
  return node && criteria.Test(node) ? node : nullptr;
}

void DlgManager::Stop(int32_t id, bool removeNow, bool callEndCallbacks) {
  // While PeriodicCall is walking the runs, the stop is only queued; RunStopCommands carries it
  // out once mbUpdating is false.
  if (mbUpdating) {
    StopCommand command;
    command.miInstanceID = id;
    command.mbRemoveNow = removeNow;
    command.mbCallEndCallbacks = callEndCallbacks;
    mStopCommands.Append(command);
    return;
  }
  DlgExecutor::Stop(id, removeNow, callEndCallbacks);
}

void DlgManager::PeriodicCall() {
  // The flag covers both the choice pass and the update, so stops asked for in either are
  // deferred; it is cleared before the replay so those stops act directly.
  mbUpdating = true;
  ApplyPendingChoices();
  Update();
  mbUpdating = false;
  RunStopCommands();
}

void DlgManager::ApplyPendingChoices() {
  // Walked by order number, as the update walks: a run a script starts
  // meanwhile is applied too, one that ends is skipped.
  ForEachInstanceInOrder([](const Ptr<DlgInstance>& run) { DlgNodeInstanceChoices::ApplyChoices(run); });
}

void DlgManager::RunStopCommands() {
  // Read one at a time: a stop's end callbacks may ask for more stops,
  // which (no longer updating) are carried out at once.
  const int count = mStopCommands.mSize;
  for (int i = 0; i < count && i < mStopCommands.mSize; ++i) {
    // The command is copied before the call, because that stop's callbacks may touch the array.
    const StopCommand command = mStopCommands[i];
    Stop(command.miInstanceID, command.mbRemoveNow, command.mbCallEndCallbacks);
  }
  // With three commands queued, indices 0 to 2 are replayed and then the list is emptied.
  mStopCommands.Clear();
}

void DlgManager::OnInstanceStarted(const Ptr<DlgInstance>& instance) {
  // Only runs in kModeRun report; evaluating or recording contexts start and end silently.
  if (!instance || instance->mMode != DlgContext::kModeRun) return;
  if (plat::frametrace::IsOn())
    plat::frametrace::Event(
        "dialog", "begin " + std::to_string(instance->miUniqueID) + " " + instance->GetDlg().GetObjectName().c_str());
  Callbacks::Call(GetDlgDialogBeginCallbacks(), int(instance->miUniqueID));
}

void DlgManager::OnInstanceEnded(const Ptr<DlgInstance>& instance) {
  if (!instance || instance->mMode != DlgContext::kModeRun) return;
  if (plat::frametrace::IsOn())
    plat::frametrace::Event(
        "dialog", "end " + std::to_string(instance->miUniqueID) + " " + instance->GetDlg().GetObjectName().c_str());
  // The run's offered choices are removed before the end callbacks, so those callbacks see none
  // pending for it.
  DlgRemoveAllChoices(Ptr<DlgContext>(instance.Get()));
  // The idles the run's idle nodes started end with the run, each with its
  // slot's own fade.
  if (IdleGroup* idles = IdleManager::Get().Find(instance->GetContextSymbol())) idles->TransitionOutAll(1, -1.0f);
  Callbacks::Call(GetDlgDialogEndCallbacks(), int(instance->miUniqueID));
  DCArray<String> calls;
  instance->GetPostExitScriptCalls(calls);
  // Post-exit calls run after the end callbacks, synchronously and in the order given; empty
  // strings are skipped.
  for (const String& call : calls)
    if (!call.empty()) ScriptManager::ExecuteNoThread(call);
}
