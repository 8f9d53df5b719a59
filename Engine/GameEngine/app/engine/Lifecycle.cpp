// The engine object, initialisation, shutdown and the application main's
// cycles of the two.
#include "app/engine/Lifecycle.h"

#include "Platform/Debug/TerminalText.h"
#include "Platform/Files/RegularFile.h"
#include "Platform/Files/WorkingDirectory.h"
#include "Platform/KeyState/KeyState.h"
#include "Platform/Process/Process.h"
#include "Platform/Window/HeadlessInput.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "app/AuthoringNotes.h"
#include "app/DialogPreferences.h"
#include "app/EngineKeys.h"
#include "app/EngineStatics.h"
#include "app/GameEngine.h"
#include "app/Platform.h"
#include "app/ProcessState.h"
#include "app/engine/AllScriptFunctions.h"
#include "app/engine/Application.h"
#include "app/engine/EngineCommands.h"
#include "app/engine/GameWindow.h"
#include "app/engine/PlatformCalls.h"
#include "app/engine/PreferenceValues.h"
#include "app/engine/RawInput.h"
#include "app/engine/SceneHookSetup.h"
#include "app/input/Cursor.h"
#include "app/input/GamePad.h"
#include "app/input/InputMapper.h"
#include "app/input/PlatformInputMapper.h"
#include "app/savegame/SaveGame.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/acting/ActingPaletteClass.h"
#include "core/ConsoleHook.h"
#include "core/NeverDestroyed.h"
#include "core/Pool.h"
#include "core/TempBuffer.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/legacy/data/DialogResource.h"
#include "dialog/runtime/DlgManager.h"
#include "language/LanguageDatabase.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaTypes.h"
#include "navigation/agents/WalkAnimator.h"
#include "online/HttpRequest.h"
#include "online/KZGMail.h"
#include "online/PendingWebCallbacks.h"
#include "online/SslThreadLocks.h"
#include "online/SyncFs.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderResources.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7RenderResource.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/AsyncFileResultType.h"
#include "resource/io/DirectoryZip.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "resource/io/KZArchive.h"
#include "resource/io/ThreadPool.h"
#include "scene/AgentModules.h"
#include "scene/GameLogic.h"
#include "scene/Scene.h"
#include "scene/modules/Camera.h"
#include "scene/navcam/NavCam.h"
#include "script/LUAFunction.h"
#include "script/ScriptManager.h"
#include "sound/MoviePlayer.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Input mapping's rollover tracking asks for cursor 0 and the agent under
// it; the script host's teardown releases the mappers' handler references.
void InstallInputHooks() {
  ConnectInputPickHook();
  ScriptManager::Hooks().mReleaseInputMapperReferences = [] { InputMapper::ReleaseAllHandlers(); };
  InputMapper::Hooks().mUpdateRawMouseMotion = [] { RawInput::UpdateRawMouseMotion(); };
  ScriptManager::Hooks().mClearCursorScriptNames = [] { Cursor::ClearAllRolloverCallbacks(); };
  ConnectCursorHooks();
}

LifecycleStepListener gStepListener = nullptr;
bool gSafeStart = false;
// The crash guard's part of the safe start.
bool gPreviousStartUnfinished = false;
char gGameName[512];
char gFriendlyName[512];
char gSaveDataGameName[512];
char gSaveDataComment[64] = "by Quillon";
float gUnitFloats[512];

void Step(LifecycleStage stage, int step) { ReportLifecycleStep(stage, step); }
void InitStep(int step) { Step(LifecycleStage::kInitialize, step); }
void DownStep(int step) { Step(LifecycleStage::kShutdown, step); }

// A text longer than the buffer is cut to fit.
template <size_t N>
void SetName(char (&buffer)[N], const char* name) {
  buffer[0] = '\0';
  if (name) std::strncat(buffer, name, N - 1);
}

void (*gPlatformFactory)() = nullptr;
plat::KeyState* gSafeStartKeys = nullptr;

void MakePlatform() {
  if (gPlatformFactory) gPlatformFactory();
  else CreatePlatform();
}

plat::KeyState& SafeStartKeys() {
  static plat::DeliveredKeyState delivered;
  return gSafeStartKeys ? *gSafeStartKeys : delivered;
}

// The crash guard's mark. Each user folder has its own: the mark says that
// a start of that folder's player did not finish, and the safe start it
// brings sets that player's preferences aside, so it must be neither
// another game's nor one of two for the same player.
const char kGuardName[] = "initializationInProgress";

String GuardSection(const UserFolderIdentity& user) { return String("kzg/") + user.key + user.twinTag; }

// Crash guard, part one: whether the previous start of this player did not
// finish; the mark is set for this start. The one mark "kzg" that older
// builds keep for every game cannot say whose start it was, so it is left
// to them.
bool TakeGuard(const String& section) {
  String mark;
  const bool unfinished = platformcalls::RegistryGetValue(section, kGuardName, mark) && mark == "true";
  platformcalls::RegistrySetValue(section, kGuardName, "true");
  return unfinished;
}

plat::Process* gProcess = nullptr;
bool gOwnsUserFolder = false;
std::vector<std::string>& OthersFiles() {
  static NeverDestroyed<std::vector<std::string>> sFiles;
  return *sFiles;
}

// One copy of a game plays its player's folder. Another copy found playing
// it, the engine steps aside as a second copy of one executable does: at
// once, without a word, before it has read or written anything there. A
// restart on another folder lets the first go whatever becomes of this one.
void ClaimUserFolder(const UserFolderIdentity& user) {
  gOwnsUserFolder = false;
  OthersFiles() = user.othersFiles;
  if (!gProcess) return;
  const plat::InstanceLock lock = gProcess->LockUserFolder(user.folder);
  if (lock == plat::InstanceLock::kHeld) ExitImmediately(0);
  gOwnsUserFolder = lock == plat::InstanceLock::kAcquired;
}

} // namespace

void SetPlatformFactory(void (*factory)()) { gPlatformFactory = factory; }
void SetProcess(plat::Process* process) { gProcess = process; }
bool OwnsUserFolder() { return gOwnsUserFolder; }
const std::vector<std::string>& OthersFilesInUserFolder() { return OthersFiles(); }
void SetSafeStartKeyState(plat::KeyState* keys) { gSafeStartKeys = keys; }

void SetLifecycleStepListener(LifecycleStepListener listener) { gStepListener = listener; }
void ReportLifecycleStep(LifecycleStage stage, int step) {
  if (gStepListener) gStepListener(stage, step);
}

GameEngine::GameEngine() = default;
GameEngine::~GameEngine() {
  mhGamePreferences.Clear();
  mhPreferences.Clear();
}

void SetGameName(const char* name) { SetName(gGameName, name); }
void SetGameFriendlyName(const char* name) { SetName(gFriendlyName, name); }
const char* GetGameName() { return gGameName; }
const char* GetGameFriendlyName() { return gFriendlyName[0] ? gFriendlyName : gGameName; }
void SetSaveDataGameName(const char* name) { SetName(gSaveDataGameName, name); }
const char* GetSaveDataGameName() { return gSaveDataGameName[0] ? gSaveDataGameName : GetGameFriendlyName(); }
void SetSaveDataComment(const char* comment) { SetName(gSaveDataComment, comment); }
const char* GetSaveDataComment() { return gSaveDataComment; }
bool IsSafeStart() { return gSafeStart; }
bool PreviousStartDidNotFinish() { return gPreviousStartUnfinished; }
void SetSafeStart(bool safe) { gSafeStart = safe; }
const float* GetUnitFloatTable() { return gUnitFloats; }

namespace {

// The path as given, which messages show, and the file it names.
struct InputFileName {
  std::string given;
  std::string path;
};
InputFileName& HeadlessInputFile() {
  static InputFileName name;
  return name;
}

// A scripted-input file larger than this is no hand-written script.
constexpr std::streamsize kHeadlessInputLimit = 1 << 20;

// The scripted input of a headless run, read once before the engine looks
// for a game pad, so the controllers plugged in at frame 0 are there to be
// found; bad lines are reported and skipped.
struct HeadlessInputRead {
  bool read = false;
  bool ok = false; // the file was read whole
  std::vector<plat::HeadlessInputEvent> events;
};
HeadlessInputRead& PendingHeadlessInput() {
  static HeadlessInputRead pending;
  return pending;
}

void ReadHeadlessInput() {
  HeadlessInputRead& pending = PendingHeadlessInput();
  const std::string& path = HeadlessInputFile().path;
  // A restart keeps the input that is playing and the controllers.
  if (path.empty() || pending.read || Application::GetHeadlessInput()) return;
  pending.read = true;
  // The name and the file's words reach the console as the tools show
  // theirs: a control byte in them is shown, never sent to the terminal.
  const std::string shownPath = plat::TerminalText(HeadlessInputFile().given);
  // Only a file is read: a pipe by the name would hold the start until
  // something wrote to it.
  bool notAFile = false;
  const int fd = plat::OpenRegularFile(path.c_str(), &notAFile);
  if (fd < 0) {
    ConsoleHookPrintf(0, nullptr, "Warning, unable to read headless input \"%s\"%s.\n", shownPath.c_str(),
                      notAFile ? ": it is not a file" : "");
    return;
  }
  std::string text(size_t(kHeadlessInputLimit) + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  text.resize(got);
  if (std::streamsize(text.size()) > kHeadlessInputLimit) {
    ConsoleHookPrintf(0, nullptr, "Warning, headless input \"%s\" is larger than 1 MB; it is ignored.\n",
                      shownPath.c_str());
    return;
  }
  std::vector<plat::HeadlessInputProblem> problems;
  plat::ParseHeadlessInput(text, pending.events, problems);
  for (const plat::HeadlessInputProblem& problem : problems)
    ConsoleHookPrintf(0, nullptr, "Warning, headless input \"%s\" line %d is skipped: %s.\n", shownPath.c_str(),
                      problem.line, plat::TerminalText(problem.reason).c_str());
  plat::AttachStartupPads(pending.events);
  pending.ok = true;
}

// Plays what was read on the window.
void StartHeadlessInput(plat::WindowHandle window) {
  ReadHeadlessInput();
  HeadlessInputRead& pending = PendingHeadlessInput();
  if (!pending.read) return;
  const bool ok = pending.ok;
  std::vector<plat::HeadlessInputEvent> events = std::move(pending.events);
  pending = HeadlessInputRead();
  // An input that could not be used has been named: a restart does not
  // read (and name) it again.
  pending.read = !ok;
  if (ok) Application::SetHeadlessInput(std::make_unique<plat::HeadlessInput>(std::move(events), window));
}

} // namespace

void SetHeadlessInputPath(const char* path) {
  InputFileName& name = HeadlessInputFile();
  name.given = path ? path : "";
  name.path = plat::FromStartFolder(name.given);
}

void CreateGameWindowAndDevice() {
  GameWindow_WTL* window = GameWindow_WTL::GetFrameWindow();
  if (window && window->GetHandle()) {
    // A restart: the window and the device stay.
    RenderPassInfo::BuildTable();
    RenderTargetTable::Reset();
    return;
  }
  Application::SetHeadlessInput(nullptr);
  GameWindow_WTL::DestroyFrameWindow();
  window = new GameWindow_WTL;
  StartHeadlessInput(window->GetHandle());
  if (!RenderDevice::CreateDevice(window->GetHandle())) platformcalls::ShowFatalError(1);
}

bool GameEngine::Initialize(const char* commandText) {
  const bool restartCycle = IsRestartRequested();
  InitStep(1);
  InitMainThread();
  EnsureEngineStatics();
  InitStep(2);
  FrameClock::MarkStartTime();
  InitStep(3);
  gSafeStart = SafeStartKeys().IsKeyDown(0x20);
  gPreviousStartUnfinished = false;
  InitStep(4);
  InitSslThreadLocks();
  InitStep(5);
  gGameName[0] = gFriendlyName[0] = gSaveDataGameName[0] = '\0';
  InitStep(6);
  {
    // Made on first use: acquiring a block and giving it back makes it.
    const int32_t mark = ThreadTempBuffer::GetMark();
    ThreadTempBuffer::Allocate(1);
    ThreadTempBuffer::SetMark(mark);
  }
  InitStep(7);
  if (spEngine) return true;
  InitStep(8);
  spEngine = new GameEngine;
  GameEngine* engine = spEngine;
  // The cache's quick-save of the preference record writes the player's file.
  ObjCacheMgr::Hooks().mPreferencesRecord = [] {
    return spEngine ? spEngine->mhPreferences.GetHandleObjectInfo() : nullptr;
  };
  ObjCacheMgr::Hooks().mSavePreferences = &GameEngine::SavePreferences;
  // The cache's loading call raises the frame loop's render delay.
  ObjCacheMgr::Hooks().mGetRenderSkipCount = [] { return int(GameEngine::GetRenderDelay()); };
  ObjCacheMgr::Hooks().mSetRenderSkipCount = [](int frames) { GameEngine::SetRenderDelay(frames); };
  // The cache's loading call waits for a device; its memory figures count
  // the render resources against the adapter's budget.
  ObjCacheMgr::Hooks().mRenderDeviceExists = &RenderDevice::IsCreated;
  ObjCacheMgr::Hooks().mVramInUse = [] {
    return uint64_t(std::max<int64_t>(Z7RenderResource::GetVideoMemoryTotal(), 0));
  };
  ObjCacheMgr::Hooks().mVramTotal = [] { return plat::d3d9::CurrentProfile().videoMemory; };
  ConnectRenderDeviceHooks();
  // A runtime set a scene no longer keeps goes to the save games; closing
  // scenes reaches the dialogs, palettes, subtitles, sound and controllers.
  // The skeleton joint look-up and the walk animators' hiding join with
  // the work that builds them.
  FillSceneHooks();
  // Controllers read their scene's time scale and let their script object
  // go through these.
  InstallPlaybackControllerHooks();
  // A restore closes the dialogs and the playback controllers down.
  SaveGame::GetHooks().mStopDialogs = [] {
    if (IsDialogSystemVersion2()) {
      DlgManager::Reset();
      return;
    }
    DialogUI::Reset();
    DialogManager::ClearInstances();
  };
  SaveGame::GetHooks().mEndControllers = [] {
    PlaybackController::KillAll();
    PlaybackController::PurgeUnreferenced();
  };
  // Turning dialog system 2 on chooses the language databases again.
  GetDlgSystemHooks().mSelectLanguageDatabase = &SelectLanguageDatabase;
  InitStep(9);
  engine->mpFileSys = new FileSysBase;
  // Disk folders mount the archives and zips they hold as folders.
  KZArchive::RegisterMountFactory();
  DirectoryZip::RegisterMountMaker();
  InitStep(10);
  engine->mbChoreFilterIncludesNonSkeleton = true;
  engine->mpCommandText = commandText;
  InitStep(11);
  ThreadPool::CreateDefault();
  InitStep(12);
  ResetDialogSystemVersionCache();
  InitStep(13);
  ConsoleBase::SetInstance(&engine->mConsole);
  InitStep(14);
  {
    auto* prefs = new PropertySet;
    HandleObjectInfo* info =
        engine->mCacheMgr.AddCachedObject("prefs.prop", prefs, GetMetaClassDescription<PropertySet>());
    engine->mhPreferences.SetObject(info);
    info->SetPurgeable(true);
    prefs->mPropertyFlags.mFlags |= PropertySet::kPropNoSerialize;
  }
  InitStep(15);
  RegisterIntrinsicMetaOperations();
  RegisterEngineTypes();
  ConnectAsyncFileResultDescription();
  InitStep(16);
  MakePlatform();
  InitStep(17);
  Z7RenderStateBlock::InitLayout();
  Z7SamplerStateBlock::InitLayout();
  InitStep(18);
  for (float& f : gUnitFloats) f = 1.0f;
  InitStep(19);
  UserFolderIdentity user;
  {
    // What finding the player prints (a damaged settings line, twins in
    // other letters) is the playing copy's to tell: a copy that steps aside
    // says nothing.
    ConsoleHold hold;
    user = platformcalls::GetUserFolderIdentity();
    ClaimUserFolder(user);
  }
  const String guardSection = GuardSection(user);
  if (TakeGuard(guardSection)) gSafeStart = gPreviousStartUnfinished = true;
  InitStep(20);
  SetupToolDirectory();
  InitStep(21);
  ReadHeadlessInput();
  InitGamePads();
  RawInput::Initialize();
  PlatformInputMapper::CreateDefault();
  InstallInputHooks();
  InitStep(22);
  if (!SetupGameDataDirectory()) return false;
  InitStep(23);
  if (!SetupUserDirectory()) return false;
  InitStep(24);
  SetStorageInUse(true);
  SetStorageInUse(false);
  if (!LoadPreferences()) return false;
  InitStep(25);
  if (!SetupProjectDirectory()) return false;
  InitStep(26);
  GetSyncFsHooks().mGetProjectName = &GetProjectName;
  GetSyncFsHooks().mOwnsUserFolder = &OwnsUserFolder;
  SyncFs::Manager::Get().Initialize();
  InitStep(27);
  if (PropertySet* prefs = GetPreferenceSet()) {
    WritePref(prefs, kKeyUsageLaunchCount, ReadPref<int>(prefs, kKeyUsageLaunchCount, 0) + 1);
    WritePref(prefs, kKeyUsageOS, platformcalls::GetOsString());
    WritePref(prefs, kKeyUsageCPU, platformcalls::GetCpuString());
    WritePref(prefs, kKeyUsageGPU, platformcalls::GetGpuString());
  }
  InitStep(28);
  SetupPreferences();
  InitStep(29);
  AgentModules::Initialize();
  AgentModules::RegisterHook(AgentModules::eRowNavCam, &NavCam::SetupNavCamModule);
  InstallNavigationAgentHooks();
  MoviePlayer::InstallHooks();
  RenderObject_Mesh::InstallHooks();
  DialogResource::InstallTextSource();
  InitStep(30);
  Cursor::CreateDefault();
  InitStep(31);
  FrameClock::UseMillisecondTimer(true);
  InitStep(32);
  RegisterEngineCommands();
  InitStep(33);
  GameLogic::Initialize();
  InitStep(34);
  CreateGameWindowAndDevice();
  InitStep(35);
  if (!SoundSystemInitialize()) {
    platformcalls::ShowFatalError(2);
    return false;
  }
  if (restartCycle) {
    InitStep(36);
    if (PropertySet* prefs = GetPreferenceSet()) prefs->CallAllCallbacks(nullptr);
  }
  const bool dialog2 = IsDialogSystemVersion2();
  if (dialog2) {
    InitStep(37);
    DlgManager::Initialize();
  }
  // Every binding area's script functions, for every state from here on.
  RegisterAllScriptFunctions();
  // Teardown purges the controllers its threads let go of.
  ScriptManager::Hooks().mPurgeUnreferencedControllers = &PlaybackController::PurgeUnreferenced;
  // Teardown: the dialog test function's reference goes with the state.
  ScriptManager::Hooks().mClearDialogUIState = &DialogUI::ForgetDlgTestCallback;
  // The frame step runs the finished web requests' callbacks; teardown
  // drops them.
  ScriptManager::Hooks().mRunPendingWebCallbacks = &RunPendingWebCallbacks;
  ScriptManager::Hooks().mClearPendingWebCallbacks = &ClearPendingWebCallbacks;
  InitStep(38);
  if (!ScriptManager::Initialize()) return false;
  InitStep(39);
  if (dialog2) {
    DlgManager::Initialize();
  } else {
    DialogManager::Initialize();
    CreateDefaultDialogPropertySets();
    DialogUI::Initialize();
  }
  InitStep(40);
  LanguageDatabase::GetGameLangDB().GetHandleObjectPointer();
  InitStep(41);
  SetResetCode(0, true);
  ClearRestartRequest();
  InitStep(42);
  engine->mhPreferences.QuickSave();
  InitStep(43);
  platformcalls::RegistrySetValue(guardSection, kGuardName, "false");
  InitStep(44);
  return true;
}

void GameEngine::Shutdown() {
  GameEngine* engine = spEngine;
  const bool restart = IsRestartRequested();
  PropertySet* prefs = GetPreferenceSet();
  if (!restart && prefs) {
    DownStep(1);
    WritePref(prefs, kKeyUsageShutdownCount, ReadPref<int>(prefs, kKeyUsageShutdownCount, 0) + 1);
    const float session = FrameClock::GetTotalTime();
    WritePref(prefs, kKeyUsageSessionExecutionTime, session);
    WritePref(prefs, kKeyUsageTotalExecutionTime, ReadPref<float>(prefs, kKeyUsageTotalExecutionTime, 0.0f) + session);
    engine->mhPreferences.QuickSave();
  }
  DownStep(2);
  CallShutdownCallback();
  LUAFunction::ClearAll();
  DownStep(3);
  Scene::CloseAllScenes();
  DownStep(4);
  {
    const Handle<LanguageDatabase> languageDatabase = LanguageDatabase::GetGameLangDB();
    if (languageDatabase.IsLoaded()) languageDatabase.GetHandleObjectInfo()->SetPurgeable(false);
  }
  DownStep(5);
  InputMapper::DeactivateAll();
  DownStep(6);
  PlaybackController::KillAll();
  DownStep(7);
  Cursor::ReleaseAllHandles();
  DownStep(8);
  DeleteEngineCommands();
  DownStep(9);
  PropertySet::FlushPendingCallbacks();
  DownStep(10);
  const bool dialog2 = IsDialogSystemVersion2();
  if (engine && GetPreferenceSet() && !dialog2) DialogManager::ClearInstances();
  DownStep(11);
  PropertySet::FlushPendingCallbacks();
  DownStep(12);
  ScriptManager::DestroyState();
  DownStep(13);
  ActingPaletteClass::DeleteAllStatus();
  DownStep(14);
  if (engine && !dialog2) {
    DialogUI::Reset();
    DialogManager::Shutdown();
  }
  DownStep(15);
  ReleaseDialogLogicSet();
  DlgManager::Shutdown();
  DownStep(16);
  GameLogic::Shutdown();
  DownStep(17);
  PlaybackController::PurgeUnreferenced();
  DownStep(18);
  ReleaseGameLanguageDatabase();
  DownStep(19);
  Camera::DeleteProjectionCameras();
  DownStep(20);
  AgentModules::Shutdown();
  DownStep(21);
  SaveGame::ClearRuntimeProperties(true);
  DownStep(22);
  Cursor::DestroyAll();
  DownStep(23);
  Platform::ReleaseResetTexture();
  DownStep(24);
  PlaybackController::PurgeUnreferenced();
  DownStep(25);
  ClearSkinningMatrixCache();
  DownStep(26);
  ObjCacheMgr* cache = engine ? &engine->mCacheMgr : nullptr;
  if (cache) {
    cache->ClearNonPurgeableMarks();
    cache->UnloadAll();
  }
  DownStep(27);
  // The pool's destruction runs every queued job: web requests still
  // waiting, or running under long limits, end at once from here on.
  SetWebRequestsStopped(true);
  SyncFs::Manager::Get().Clear();
  DownStep(28);
  if (!restart) {
    RenderDevice::Shutdown();
  } else {
    RenderTargetTable::ReleaseAll();
    ClearAfterEffectTrees();
  }
  DownStep(29);
  if (cache) {
    if (PropertySet* set = GetPreferenceSet()) {
      WritePref(set, kKeyTimedTextSecondsPerLetter, 0.075f);
      WritePref(set, kKeyTimedTextMinSeconds, 1.0f);
      SavePreferences(true);
      engine->mhPreferences.Clear();
    }
    cache->ClearNonPurgeableMarks();
    cache->UnloadAll();
  }
  DownStep(30);
  SoundSystemShutdown();
  DownStep(31);
  ClearAuthoringNotes();
  DownStep(32);
  if (KZGMail* mail = KZGMail::GetPlatformMail()) mail->Shutdown();
  DownStep(33);
  ShutdownApplicationServices();
  DownStep(34);
  KZArchive::ShutdownAll();
  if (!restart) {
    DownStep(35);
    Application::SetHeadlessInput(nullptr);
    GameWindow_WTL::DestroyFrameWindow();
  }
  DownStep(36);
  ThreadPool::DestroyDefault();
  DownStep(37);
  if (engine) {
    if (engine->mpFileSys) engine->mpFileSys->Shutdown();
    for (FileSys_Directory* directory : engine->mGlobalDirectories) delete directory;
    engine->mGlobalDirectories.clear();
    ReleaseGlobalArchiveFolders();
    delete engine->mpFileSys;
    engine->mpFileSys = nullptr;
    engine->mhPreferences.Clear();
    if (ConsoleBase::GetInstance() == &engine->mConsole) ConsoleBase::SetInstance(nullptr);
    ObjCacheMgr::Hooks().mPreferencesRecord = nullptr;
    ObjCacheMgr::Hooks().mSavePreferences = nullptr;
    ObjCacheMgr::Hooks().mGetRenderSkipCount = nullptr;
    ObjCacheMgr::Hooks().mSetRenderSkipCount = nullptr;
    ObjCacheMgr::Hooks().mRenderDeviceExists = nullptr;
    ObjCacheMgr::Hooks().mVramInUse = nullptr;
    ObjCacheMgr::Hooks().mVramTotal = nullptr;
    MoviePlayer::RemoveHooks();
    RenderObject_Mesh::RemoveHooks();
    DisconnectRenderDeviceHooks();
    Scene::Hooks() = SceneHooks();
    SaveGame::GetHooks() = SaveGame::Hooks();
    delete engine;
    spEngine = nullptr;
  }
  DownStep(38);
  ShutdownSslThreadLocks();
  DownStep(39);
  ReleasePlatform();
  DownStep(40);
  MetaClassDescription::ShutdownAll();
}

namespace {
uint32_t gHeadlessFrames = 0;
}
void SetHeadlessFrameLimit(uint32_t frames) { gHeadlessFrames = frames; }
uint32_t GetHeadlessFrameLimit() { return gHeadlessFrames; }

int RunEngineCycles(const char* commandText) {
  int result = 0;
  int failedRestarts = 0;
  for (;;) {
    result = 0;
    const bool restartCycle = IsRestartRequested();
    if (GameEngine::Initialize(commandText)) {
      failedRestarts = 0;
      ScriptManager::SetBootScript("_boot.lua", false);
      GameEngine::Get()->mpCommandText = nullptr;
      result = RunGameBody();
    } else if (restartCycle && ++failedRestarts >= 3) {
      // A restart whose start keeps failing would loop for ever.
      ConsoleHookPrint(0, nullptr, "Restart failed three times in a row; giving up.\n");
      ClearRestartRequest();
      GameEngine::Shutdown();
      return result;
    }
    GameEngine::Shutdown();
    if (!IsRestartRequested()) return result;
  }
}

void ApplicationMain(const char* commandText) {
  const int result = RunEngineCycles(commandText);
  ExitImmediately(result);
}

void ExitImmediately(int code) {
  // The console echoes each line as it ends; the C streams may hold more.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
