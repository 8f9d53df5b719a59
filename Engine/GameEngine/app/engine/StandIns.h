#pragma once
// Stand-ins for the subsystems the engine's lifecycle reaches that are not
// built yet. Each has the name and signature the lifecycle calls, the least
// behaviour it needs, records its calls (tests read the record) and, where
// the real one can fail, can be made to fail. The real subsystems replace
// these declarations; callers stay as they are.
#include <cstdint>
#include <string>
#include <vector>

#include "core/DCArray.h"
#include "core/String.h"
#include "resource/Handle.h"

class PropertySet;

namespace standin {
// Appends a call ("SoundSystemInitialize", "ScriptManager::SetBootScript
// _boot.lua") to the record.
void Record(const std::string& call);
const std::vector<std::string>& Calls();
void ClearCalls();
// Makes the named operation fail (or succeed again).
void SetFailing(const std::string& name, bool fail);
bool Fails(const std::string& name);
} // namespace standin

// ---- Frame clock: switching to the millisecond timer.
void UseMillisecondFrameTimer(bool on);

// ---- Script host and core script functions
class ScriptManager {
public:
  // Creates the script state; fails on request.
  static bool Initialize();
  static void DestroyState();
  static void SetBootScript(const String& name, bool restored);
  static const String& GetBootScript();
  // Compiles and runs a script text outside any script thread.
  static DCArray<String> ExecuteNoThread(const String& text);
  // Calls a global script function with text arguments, each pushed as a
  // string value (never spliced into script text).
  static DCArray<String> CallGlobalWithStrings(const char* function, const DCArray<String>& arguments);
};

class LUAFunction {
public:
  static void ClearAll();
};
// The shutdown script callback, set by name from the scripts.
void SetShutdownCallback(const String& name);
void CallShutdownCallback();

// ---- Scenes, agents and agent modules
namespace Scene {
void CloseAllScenes();
}
namespace GameLogic {
void Initialize();
void Shutdown();
}
void InitModulePropertySets();
void ReleaseModulePropertySets();
namespace Camera {
void DestroyAll();
}

// ---- Render device and render resources
void InitRenderStateLayout();
void InitRenderStateMasks();
namespace RenderDevice {
// The headless device: succeeds unless made to fail.
bool CreateDevice(uintptr_t windowHandle);
void Shutdown();
bool IsCreated();
}
void ClearAfterEffectTrees();
void ResetRenderPasses();
void RebuildRenderTargets();
void ReleaseRenderTargets();
void ClearSkinningMatrixCache();

// ---- Render objects and lighting
void RegisterDialogRenderTypes();

// ---- Animation playback
namespace PlaybackController {
void KillAll();
void PurgeUnreferenced();
// Sets a flag in the root controller of every controller in the global list.
void SetRootFlags(uint32_t flag);
}

// ---- Sound and movies
bool SoundSystemInitialize();
void SoundSystemShutdown();
namespace MoviePlayer {
void PauseAll(bool pause);
}
void SetAllSoundsPaused(bool pause);
void SetMasterMute(bool mute);
// The values the preference callbacks write and the sound step reads.
struct SoundSettings {
  float mVolume[5] = {1, 1, 1, 1, 1};  // master, voice, sound, music, ambient
  float mMix[5] = {1, 1, 1, 1, 1};
  bool mbLangRespectVolumeContribution = false;
};
SoundSettings& GetSoundSettings();

// ---- Localisation and text
String GetGameLanguage();
bool IsKnownLanguageName(const String& name);
bool IsRegisteredLanguage(const String& name);
void OnGameLanguageChanged(const String& language);
void OnGameLanguageDatabaseChanged(const String& name);
namespace LanguageDatabase {
// The game language database's handle (none while no database is loaded).
HandleBase GetGameLangDB();
void ReleaseGameLangDB();
}
// The language database type's file extension.
constexpr const char* kLanguageDatabaseExtension = "langdb";

// ---- Chores, acting and lip-sync
namespace ActingPaletteClass {
void DeleteAllStatus();
}

// ---- Dialog graph model: the values its preference callbacks store.
struct DialogModelSettings {
  bool mbScaledFrameBufferEnabled = false;
  float mScaledFrameBufferFactor = 1.0f;
  bool mbDebuggingMode = false;
  int mLanguageChanges = 0;
  int mChoicePresentationRefreshes = 0;
};
DialogModelSettings& GetDialogModelSettings();

// ---- Dialog graph runtime
bool IsDialogSystemVersion2();
void ResetDialogSystemVersionCache();
void EnableDialogSystem2(bool on);
void ReleaseDialogLogicSet();
namespace DlgManager {
void Initialize();
void Shutdown();
}

// ---- Branch dialogs and dialog manager
namespace DialogManager {
void Initialize();
void ClearInstances();
void Shutdown();
}
namespace DialogUI {
void Reset();
}

// ---- Online services
void InitSslThreadLocks();
void ShutdownSslThreadLocks();
namespace SyncFs {
class Manager {
public:
  static Manager& Get();
  void Initialize();
  void Clear();
};
} // namespace SyncFs
// The platform's mail object: none.
void* KZGMailGetPlatformMail();

// ---- This subsystem's later parts: input, cursor, save games, notes
void InitDirectInput();
namespace RawInput {
void Initialize();
}
namespace PlatformInputMapper {
void CreateDefault();
}
namespace InputMapper {
void DeactivateAll();
}
namespace Cursor {
void CreateDefault();
void ReleaseAllHandles();
void DestroyAll();
bool Exists(int index);
// Cursor's position in window fractions; false when it does not exist.
bool GetNormalizedPosition(int index, float& x, float& y);
void SetNormalizedPosition(int index, float x, float y);
}
namespace SaveGame {
void ClearRuntimeProperties(bool alsoNonPurgeable);
}
void ClearAuthoringNotes();
