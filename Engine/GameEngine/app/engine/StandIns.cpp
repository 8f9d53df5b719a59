/*
 * Gives each lifecycle entry point a body that appends its name, and sometimes its arguments, to a
 * process-wide call list, so the order of start-up and shutdown steps can be read back through
 * standin::Calls. Entries that return success also consult standin::Fails: a name put in the fail
 * set with SetFailing makes that call return false, and the call is still recorded. A few entries
 * keep state between calls: the boot script name, the shutdown callback name, whether the render
 * device exists, whether dialog system 2 is on, and the state of cursor 0. Each piece of state is
 * a function-local static or an anonymous-namespace global.
 */
#include "app/engine/StandIns.h"

#include <set>

#include "app/GameEngine.h"
#include "core/ConsoleHook.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"

namespace standin {
namespace {
// A function-local static is built on its first use, so Record works whatever order other static
// objects are initialised in.
std::vector<std::string>& CallList() {
  static std::vector<std::string> calls;
  return calls;
}
// A name stays in this set until SetFailing(name, false) removes it; ClearCalls empties only the
// call list and leaves this set as it is.
std::set<std::string>& FailSet() {
  static std::set<std::string> failing;
  return failing;
}
} // namespace

// Entries keep their call order, and duplicates are kept, so a step that is called twice appears
// twice.
void Record(const std::string& call) { CallList().push_back(call); }
const std::vector<std::string>& Calls() { return CallList(); }
void ClearCalls() { CallList().clear(); }
// Inserting a name that is already present, or erasing one that is absent, changes nothing,
// because std::set ignores both.
void SetFailing(const std::string& name, bool fail) {
  if (fail) FailSet().insert(name);
  else FailSet().erase(name);
}
bool Fails(const std::string& name) { return FailSet().count(name) != 0; }
} // namespace standin

using standin::Record;

// The two names tell the directions apart: UseMillisecondFrameTimer(false) records
// "FrameClock::UseCycleTimer".
void UseMillisecondFrameTimer(bool on) { Record(on ? "FrameClock::UseMillisecondTimer" : "FrameClock::UseCycleTimer"); }

// ---- Script host
namespace {
String& BootScript() {
  static String name;
  return name;
}
String& ShutdownCallbackName() {
  static String name;
  return name;
}
} // namespace

// The attempt is recorded before the fail set is checked, so a failed initialisation still appears
// in the list.
bool ScriptManager::Initialize() {
  Record("ScriptManager::Initialize");
  return !standin::Fails("ScriptManager::Initialize");
}
void ScriptManager::DestroyState() { Record("ScriptManager::DestroyState"); }
void ScriptManager::SetBootScript(const String& name, bool restored) {
  Record(std::string("ScriptManager::SetBootScript ") + name.c_str() + (restored ? " restored" : ""));
  BootScript() = name;
}
const String& ScriptManager::GetBootScript() { return BootScript(); }
// No script runs here, and the result is always an empty array.
DCArray<String> ScriptManager::ExecuteNoThread(const String& text) {
  Record(std::string("ScriptManager::ExecuteNoThread ") + text.c_str());
  return {};
}
// Each argument is wrapped in square brackets. For example, function "f" with arguments "a b" and
// "" records "ScriptManager::CallGlobalWithStrings f [a b] []", so spaces and empty arguments stay
// visible. The result is always empty.
DCArray<String> ScriptManager::CallGlobalWithStrings(const char* function, const DCArray<String>& arguments) {
  std::string call = std::string("ScriptManager::CallGlobalWithStrings ") + function;
  for (int32_t i = 0; i < arguments.mSize; ++i) call += std::string(" [") + arguments[i].c_str() + "]";
  Record(call);
  return {};
}
void LUAFunction::ClearAll() { Record("LUAFunction::ClearAll"); }
// This only stores the name; nothing is recorded until CallShutdownCallback runs.
void SetShutdownCallback(const String& name) { ShutdownCallbackName() = name; }
// Records the name set last; when no name was ever set, the entry ends right after
// "LUAFunction::Call ".
void CallShutdownCallback() {
  Record(std::string("LUAFunction::Call ") + ShutdownCallbackName().c_str());
}

// ---- Scenes
void Scene::CloseAllScenes() { Record("Scene::CloseAllScenes"); }
void GameLogic::Initialize() { Record("GameLogic::Initialize"); }
void GameLogic::Shutdown() { Record("GameLogic::Shutdown"); }
void InitModulePropertySets() { Record("InitModulePropertySets"); }
void ReleaseModulePropertySets() { Record("ReleaseModulePropertySets"); }
void Camera::DestroyAll() { Record("Camera::DestroyAll"); }

// ---- Render device
namespace {
// Only CreateDevice sets this flag and only Shutdown clears it; IsCreated reads it.
bool gDeviceCreated = false;
}
void InitRenderStateLayout() { Record("InitRenderStateLayout"); }
void InitRenderStateMasks() { Record("InitRenderStateMasks"); }
bool RenderDevice::CreateDevice(uintptr_t) {
  Record("RenderDevice::CreateDevice");
  // A create that is made to fail leaves the flag false, even if an earlier create had succeeded.
  gDeviceCreated = !standin::Fails("RenderDevice::CreateDevice");
  return gDeviceCreated;
}
void RenderDevice::Shutdown() {
  Record("RenderDevice::Shutdown");
  gDeviceCreated = false;
}
bool RenderDevice::IsCreated() { return gDeviceCreated; }
void ClearAfterEffectTrees() { Record("ClearAfterEffectTrees"); }
void ResetRenderPasses() { Record("ResetRenderPasses"); }
void RebuildRenderTargets() { Record("RebuildRenderTargets"); }
void ReleaseRenderTargets() { Record("ReleaseRenderTargets"); }
void ClearSkinningMatrixCache() { Record("ClearSkinningMatrixCache"); }
void RegisterDialogRenderTypes() { Record("RegisterDialogRenderTypes"); }

// ---- Animation playback
void PlaybackController::KillAll() { Record("PlaybackController::KillAll"); }
void PlaybackController::PurgeUnreferenced() { Record("PlaybackController::PurgeUnreferenced"); }
void PlaybackController::SetRootFlags(uint32_t) { Record("PlaybackController::SetRootFlags"); }

// ---- Sound and movies
bool SoundSystemInitialize() {
  Record("SoundSystemInitialize");
  return !standin::Fails("SoundSystemInitialize");
}
void SoundSystemShutdown() { Record("SoundSystemShutdown"); }
void MoviePlayer::PauseAll(bool pause) { Record(pause ? "MoviePlayer::PauseAll true" : "MoviePlayer::PauseAll false"); }
void SetAllSoundsPaused(bool pause) { Record(pause ? "SetAllSoundsPaused true" : "SetAllSoundsPaused false"); }
void SetMasterMute(bool mute) { Record(mute ? "SetMasterMute true" : "SetMasterMute false"); }
SoundSettings& GetSoundSettings() {
  static SoundSettings settings;
  return settings;
}

// ---- Localisation
String GetGameLanguage() {
  // When there is no preference set, the language is returned as an empty String.
  String language;
  if (PropertySet* prefs = GameEngine::GetPreferenceSet())
    prefs->GetKeyValue<String>(Symbol("Game Language"), language, 1);
  return language;
}
bool IsKnownLanguageName(const String& name) {
  // strcasecmp ignores case, so "English" and "ENGLISH" both match; any other name, including an
  // empty one, gives false.
  static const char* const kNames[] = {"english", "french", "italian", "german", "spanish"};
  for (const char* known : kNames)
    if (strcasecmp(name.c_str(), known) == 0) return true;
  return false;
}
// Every known name counts as registered; there is no separate list of registered languages here.
bool IsRegisteredLanguage(const String& name) { return IsKnownLanguageName(name); }
void OnGameLanguageChanged(const String& language) {
  Record(std::string("OnGameLanguageChanged ") + language.c_str());
}
void OnGameLanguageDatabaseChanged(const String& name) {
  Record(std::string("OnGameLanguageDatabaseChanged ") + name.c_str());
}
HandleBase LanguageDatabase::GetGameLangDB() {
  Record("LanguageDatabase::GetGameLangDB");
  return {};
}
void LanguageDatabase::ReleaseGameLangDB() { Record("LanguageDatabase::ReleaseGameLangDB"); }

// ---- Chores
void ActingPaletteClass::DeleteAllStatus() { Record("ActingPaletteClass::DeleteAllStatus"); }

// ---- Dialogs
DialogModelSettings& GetDialogModelSettings() {
  static DialogModelSettings settings;
  return settings;
}
namespace {
// Only EnableDialogSystem2(true) sets this flag. Nothing in this file clears it, and
// ResetDialogSystemVersionCache only records its call.
bool gDialogSystem2 = false;
}
bool IsDialogSystemVersion2() { return gDialogSystem2; }
void ResetDialogSystemVersionCache() { Record("ResetDialogSystemVersionCache"); }
void EnableDialogSystem2(bool on) {
  // Passing false does nothing, so once the flag is on it stays on. Every call with true prints
  // the console message again, not just the first.
  if (!on) return;
  gDialogSystem2 = true;
  ConsoleHookPrint(0, "Dlg System", "Dialog 2.0 Enabled\n");
}
void ReleaseDialogLogicSet() { Record("ReleaseDialogLogicSet"); }
void DlgManager::Initialize() { Record("DlgManager::Initialize"); }
void DlgManager::Shutdown() { Record("DlgManager::Shutdown"); }
void DialogManager::Initialize() { Record("DialogManager::Initialize"); }
void DialogManager::ClearInstances() { Record("DialogManager::ClearInstances"); }
void DialogManager::Shutdown() { Record("DialogManager::Shutdown"); }
void DialogUI::Reset() { Record("DialogUI::Reset"); }

// ---- Online services
void InitSslThreadLocks() { Record("InitSslThreadLocks"); }
void ShutdownSslThreadLocks() { Record("ShutdownSslThreadLocks"); }
// One Manager exists for the process and is made on the first Get; its Initialize and Clear only
// record their calls.
SyncFs::Manager& SyncFs::Manager::Get() {
  static Manager manager;
  return manager;
}
void SyncFs::Manager::Initialize() { Record("SyncFs::Manager::Initialize"); }
void SyncFs::Manager::Clear() { Record("SyncFs::Manager::Clear"); }
// Always returns null.
void* KZGMailGetPlatformMail() { return nullptr; }

// ---- Input, cursor, save games, notes
namespace {
// Only cursor 0 is modelled. Its position is kept in window fractions and starts at (0.5, 0.5).
struct CursorState {
  bool mbExists = false;
  float mX = 0.5f, mY = 0.5f;
};
CursorState gCursor0;
} // namespace
void InitDirectInput() { Record("InitDirectInput"); }
void RawInput::Initialize() { Record("RawInput::Initialize"); }
void PlatformInputMapper::CreateDefault() { Record("PlatformInputMapper::CreateDefault"); }
void InputMapper::DeactivateAll() { Record("InputMapper::DeactivateAll"); }
void Cursor::CreateDefault() {
  Record("Cursor::CreateDefault");
  // Only marks the cursor as existing; the position keeps its current value, which after
  // DestroyAll is (0.5, 0.5) again.
  gCursor0.mbExists = true;
}
void Cursor::ReleaseAllHandles() { Record("Cursor::ReleaseAllHandles"); }
void Cursor::DestroyAll() {
  Record("Cursor::DestroyAll");
  // Resets the cursor to its defaults: it no longer exists, and its position goes back to (0.5,
  // 0.5).
  gCursor0 = {};
}
// Any index other than 0 reports an absent cursor, so the get and set calls ignore it.
bool Cursor::Exists(int index) { return index == 0 && gCursor0.mbExists; }
bool Cursor::GetNormalizedPosition(int index, float& x, float& y) {
  if (!Exists(index)) return false;
  x = gCursor0.mX;
  y = gCursor0.mY;
  return true;
}
// A position written while the cursor does not exist is dropped, so a position set before
// CreateDefault is lost.
void Cursor::SetNormalizedPosition(int index, float x, float y) {
  if (!Exists(index)) return;
  gCursor0.mX = x;
  gCursor0.mY = y;
}
void SaveGame::ClearRuntimeProperties(bool) { Record("SaveGame::ClearRuntimeProperties"); }
void ClearAuthoringNotes() { Record("ClearAuthoringNotes"); }
