#pragma once
#include "app/Platform.h"
#include "core/DCArray.h"
#include "core/String.h"
#include "core/runtime/Console.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"
#include "resource/ObjCacheMgr.h"

#include <cstdint>
#include <list>

class FileSysBase;
class FileSys_Directory;

// The engine object: one per run of the engine (created by Initialize,
// destroyed by Shutdown). It owns the console, the resource cache, the
// global directories, the file system and the two preference handles.
//
// It also holds the hardware-exit handlers: small event objects the
// platform requests (a reset, power, channel, data-screen or manual exit)
// and the main loop offers each pass. One object of each kind exists for
// the whole process.
class GameEngine {
public:
  class HardwareExit {
  public:
    constexpr HardwareExit() = default;
    virtual ~HardwareExit() = 0;
    HardwareExit(const HardwareExit&) = delete;
    HardwareExit& operator=(const HardwareExit&) = delete;

    virtual void Request() { mbRequested = true; }
    virtual bool IsRequested() const { return mbRequested; }
    virtual void Perform() {}
    virtual bool IsHandled() const { return mbHandled; }
    virtual bool MarkHandled() { return mbHandled = true; }
    virtual bool CanHandle() const { return IsEnabled(); }
    // +1 (enable) or -1; the amount added.
    virtual int Enable(bool enable) {
      const int delta = enable ? 1 : -1;
      mEnableCount += delta;
      return delta;
    }
    virtual bool IsEnabled() const { return mEnableCount >= 1; }
    // Performs a request when enabled (or forced); true when it took the
    // event. Never while already in progress or without a request.
    virtual bool Handle(bool force);
    virtual bool IsPending() const { return IsRequested() && CanHandle(); }

    int32_t GetEnableCount() const { return mEnableCount; }

  protected:
    int32_t mEnableCount = 1;
    bool mbHandled = false;
    bool mbRequested = false;
    bool mbInProgress = false;
  };

  class HardwareExitReset : public HardwareExit {
  public:
    constexpr HardwareExitReset() = default;
    // Clears its request, then asks the platform for a restart.
    void Perform() override;
  };
  class HardwareExitPower : public HardwareExit {
  public:
    constexpr HardwareExitPower() = default;
  };
  class HardwareExitChannel : public HardwareExit {
  public:
    constexpr HardwareExitChannel() = default;
  };
  class HardwareExitDataScreen : public HardwareExit {
  public:
    constexpr HardwareExitDataScreen() = default;
  };
  class HardwareExitManual : public HardwareExit {
  public:
    constexpr HardwareExitManual() = default;
  };

  static HardwareExitReset* GetHardwareExitReset();
  static HardwareExitPower* GetHardwareExitPower();
  static HardwareExitChannel* GetHardwareExitChannel();
  static HardwareExitDataScreen* GetHardwareExitDataScreen();
  static HardwareExitManual* GetHardwareExitManual();
  // Offers a pending event to the reset handler, then (when it did not take
  // it) to the power handler. Once per pass of the main loop.
  static void HandleHardwareExit(bool force);

  GameEngine();
  ~GameEngine();
  GameEngine(const GameEngine&) = delete;
  GameEngine& operator=(const GameEngine&) = delete;

  // The engine object, null outside Initialize..Shutdown.
  static GameEngine* Get() { return spEngine; }

  static bool Initialize(const char* commandText);
  static void Shutdown();

  // ---- the frame (app/engine/FrameLoop.cpp)
  // One frame of the whole engine: clock, controllers, then (only when the
  // frame delta is above 0) every per-frame service in its fixed order
  // ending in RenderFrame, then the end-of-frame housekeeping. True while
  // the game window exists, has a native window and that window is
  // visible; false asks the main loop to quit.
  static bool Loop();
  // Draws and presents one frame (or carries out a pending device reset
  // through a present): true when it presented. False when rendering is
  // disabled, delayed, nested or windowless, or a delay was raised while
  // drawing.
  static bool RenderFrame();
  // The render delay: the count of coming render frames to skip. Requesters
  // raise it (never lowering it); the render frame consumes it and sets it
  // to 0 after every frame that passes its guards.
  static void RaiseRenderDelay(int32_t frames);
  static int32_t GetRenderDelay();
  // Raw access for the cache's loading call, which clears it around its run
  // and restores it.
  static void SetRenderDelay(int32_t frames);
  static void SetRenderEnabled(bool enabled);
  // Rendering enabled and no render delay.
  static bool IsRendering();
  // The post-update call of the script global "EnginePostUpdate" after the
  // walk animators.
  static void SetDoPostUpdateScriptCall(bool on);
  static bool GetDoPostUpdateScriptCall();
  // Calls "EnginePostUpdate" when the flag is set and it is a function.
  static void CallPostUpdateScript();

  // The in-memory preference set through which every part of the engine
  // reads and writes preferences.
  static Handle<PropertySet>* GetPreferences();
  // The in-memory preference set itself; null without an engine or before
  // it is made.
  static PropertySet* GetPreferenceSet();
  static bool LoadPreferences();
  static void SetupPreferences();
  static bool SavePreferences(bool);

  // Appends a global archive's folder to the directories the engine owns.
  static void AddGlobalArchive(FileSys_Directory* directory);

  const char* mpCommandText = nullptr;
  bool mbChoreFilterIncludesNonSkeleton = false;
  DCArray<String> mCommandArgs;
  ConsoleBase mConsole;
  // Every directory the engine mounted; deleted at shutdown.
  std::list<FileSys_Directory*> mGlobalDirectories;
  FileSysBase* mpFileSys = nullptr;
  ObjCacheMgr mCacheMgr;
  HandleLock<PropertySet> mhPreferences; // locked while it names the set
  Handle<PropertySet> mhGamePreferences;

private:
  static inline GameEngine* spEngine = nullptr;
  friend struct EngineLifecycle;
};

// Set by the scripts; emptied by every initialisation. Texts past 511
// characters are cut, without a word.
void SetGameName(const char* name);
void SetGameFriendlyName(const char* name);
const char* GetGameName();
// The friendly name when set, else the game name.
const char* GetGameFriendlyName();
// The name and comment save data is stored under: the name reads as the
// friendly name while empty; the comment holds at most 63 characters and
// starts as "by Quillon". Longer texts are cut, without a word.
void SetSaveDataGameName(const char* name);
const char* GetSaveDataGameName();
void SetSaveDataComment(const char* comment);
const char* GetSaveDataComment();

// True when SPACE was held at the start of this initialisation or the crash
// guard found an unfinished start.
bool IsSafeStart();
void SetSafeStart(bool safe);
// True when this initialisation's crash guard found an unfinished start.
bool PreviousStartDidNotFinish();

// Preference accessors with their defaults.
float GetTimedTextMinSeconds();
float GetTimedTextSecondsPerLetter();
const char* GetProjectName();

// Install folders and localisations.
bool SetupToolDirectory();
bool SetupGameDataDirectory();
bool SetupUserDirectory();
bool SetupProjectDirectory();
void SetLocalizationEnabled(Set<String> names);
void SetOpenLocalizationPref(String name, bool enable);
bool MakeLocalizedPath(String name);
void ListLocalizations(Map<String, bool>& languages, Map<String, bool>& others);
void SelectLanguageDatabase();
void FindLanguageDatabases();
bool SubProjectExists(String name);
void SelectSubProject(String name);

// The steps of a frame reported to an optional listener (test tooling), so
// tests can check their order: the loop's steps as they act (step 1 on the
// first call only, 5 on frame 3 with preferences, 6 on frame 1, the
// sub-steps of 8 only when the frame delta is above 0, the three sub-steps
// of 9 every pass), the render frame's steps as they are reached (a guard
// that ends the call is its last step, step 16 included).
enum class FrameStage { kLoop, kRenderFrame };
using FrameStepListener = void (*)(FrameStage stage, int step, int subStep);
void SetFrameStepListener(FrameStepListener listener);

// The numbered steps of initialisation and shutdown reported to an optional
// listener (test tooling), so tests can check their order.
enum class LifecycleStage { kInitialize, kShutdown };
using LifecycleStepListener = void (*)(LifecycleStage stage, int step);
void SetLifecycleStepListener(LifecycleStepListener listener);
void ReportLifecycleStep(LifecycleStage stage, int step);
