#pragma once
#include "Platform/Shell/Shell.h"
#include "core/PlatformHooks.h"
#include "core/Ptr.h"
#include "core/String.h"

#include <cstdint>
#include <string>
#include <vector>

class FileSys_Directory;
class JobManager;
class PropertySet;
class ScriptObject;
class Z7Texture;
template <class T>
class Handle;

// What the platform says about the device it runs on.
// The web service the online code talks to; every field empty by default.
struct OnlineServiceSettings {
  String apiBase;        // "https://host/1/"
  String consumerKey;    // the game's registration with the service
  String consumerSecret; // never printed
  String caFile;         // a certificate bundle trusted besides the system's
};

// Whose player a start is: the user folder as the file layer finds it.
// Every spelling of one folder (any letter case, through links, from any
// executable) gives one identity, and two folders never share one.
struct UserFolderIdentity {
  // The folder's path below the company folder ('/' between the parts, no
  // final '/'; the whole path for a folder elsewhere), in its own spelling.
  // Empty for the company folder itself and without a user folder.
  String key;
  // Added to the key where the settings (which match names in any letter
  // case) keep something for the player: empty, or, for a folder with a
  // twin in other letters that the file layer does not find for other
  // spellings, "//" and the key with each capital written as '^' and the
  // letter in lower case.
  String twinTag;
  // The folder one running copy of the game holds locked, the one it
  // writes its player's files into: the user folder's real Linux path, or,
  // where there is no user folder the engine can use (it could not be made,
  // something else stands in its place, it cannot be opened), the data
  // folder's, where those files then go. Empty when neither is there.
  std::string folder;
  // Files in the folder that are not the player's, whose temporaries are
  // their own writers' (the settings store's where the user folder is the
  // company folder).
  std::vector<std::string> othersFiles;
};

struct PlatformDeviceInfo {
  int32_t miProcessorCount = 1;
  String mPlatformName;    // the kind of device ("PC")
  String mRawPlatformName; // what the web client sends as the raw platform
  String mDeviceName;      // the computer's name
};

// Platform kinds, as the web client and the device-type script function name
// them.
enum PlatformKind : int32_t {
  ePlatform_None = 0,
  ePlatform_All = 1,
  ePlatform_PC = 2,
  ePlatform_Wii = 3,
  ePlatform_Xbox = 4,
  ePlatform_PS3 = 5,
  ePlatform_Mac = 6,
  ePlatform_iPhone = 7,
  ePlatform_Android = 8,
};

// The kind of this build: always ePlatform_PC.
int32_t GetPlatformKind();
// "None", "All", "PC", ... ; "Unknown" for a value outside the table.
const char* PlatformTypeToString(int32_t kind);

// The engine's one door to the machine. Every operation has a harmless
// default here, so an implementation overrides only what its machine offers;
// engine code calls the one global object and never the operating system.
//
// The core reaches the three things it needs of it (debugger output, the
// frame-time freeze, the storage bracket) through core/PlatformHooks.h,
// which SetInstance fills.
class Platform {
public:
  static constexpr int kLanguageCount = 9;

  // Every platform setting back to its default; no job manager yet.
  Platform();
  // Deletes the job manager.
  virtual ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // ---- the virtual operations, in the interface's order

  // Default: leaves the record as constructed (1 processor, empty texts).
  virtual void GetDeviceInfo(PlatformDeviceInfo& info);
  virtual bool IsConnectedToInternet();
  // The thread is the calling script thread, which the platform may keep
  // (by copying the pointer) while it waits. Default: keeps nothing and does
  // not wait.
  virtual void RequestSignIn(bool signIn, const Ptr<ScriptObject>& thread);
  virtual bool IsUserReady();
  virtual void SetStorageInUse(bool inUse);
  virtual void OpenURL(const String& url);
  virtual void OpenStore(const String& offerName);
  // The reset hardware-exit handler's request (a desktop platform restarts
  // the engine).
  virtual void OnHardwareReset();
  // Once per pass of the outer frame loop, after the engine step.
  virtual void Update();
  virtual String GetMachineID();
  virtual String GetBuildString();
  // Default: returns to the caller. Implementations show the error and end
  // the process with exit code 1.
  virtual void ShowFatalError(int code);
  // True freezes game time for the frame (the frame delta becomes 0).
  virtual bool IsGameTimeSuspended();
  virtual String GetOsString();
  virtual String GetCpuString();
  virtual String GetGpuString();
  // An index of the language table (0 english ... 8 korean).
  virtual int GetSystemLanguage();
  // Default: the name of GetSystemLanguage's index.
  virtual String ReadLanguageSetting();
  // False: the game must not start.
  virtual bool CheckAccessAllowed();
  virtual bool IsRunningFromPack();
  virtual bool IsVirtualKeyPressed(int inputCode);
  // The settings store: small texts under an opaque section and name.
  virtual bool GlobalDataSet(const String& section, const String& name, int value);
  virtual bool RegistrySetValue(const String& section, const String& name, const String& value);
  // False leaves value untouched.
  virtual bool RegistryGetValue(const String& section, const String& name, String& value);
  // Statistics and achievements: none on this platform.
  virtual bool UnlockAchievement(const String& name);
  virtual bool SetStatInt(const String& name, int value);
  virtual bool SetStatFloat(const String& name, float value);
  virtual bool GetStatInt(const String& name, int& value);
  virtual bool GetStatFloat(const String& name, float& value);
  virtual void ResetStatsAndAchievements(bool achievementsToo);
  // Default: pushes nil onto the running script thread's state (when one
  // runs, app/ScriptHostHooks.h) as the answer and keeps nothing.
  virtual void GetAchievements(const Ptr<ScriptObject>& thread);
  virtual void StartExternalPlatforms();
  virtual void ShowAchievementsUI();
  virtual void SetUserContext(const String& key, const String& value);
  // The well-known directories. Each gives a new directory that the caller
  // owns, or null (the default).
  virtual void GetUserFolder(Ptr<FileSys_Directory>& out);
  // The identity of the folder GetUserFolder gives, which it makes as
  // GetUserFolder does (its lock needs a folder). Default: none.
  virtual UserFolderIdentity GetUserFolderIdentity();
  virtual void MountInstallDirectories(Ptr<FileSys_Directory>& out);
  virtual void GetInstallDirectory(Ptr<FileSys_Directory>& out);
  virtual void GetStartDirectory(Ptr<FileSys_Directory>& out);
  virtual bool BeginSave();
  virtual bool EndSave();
  // After the preference files are written.
  virtual void OnPreferencesSaved(PropertySet* preferences);
  virtual void DrawDebugText(float x, float y, float z, uint32_t colour, const char* text);
  // The debugger output; nothing by default.
  virtual void OutputDebugText(const char* text);
  // A fatal failure report: 1 carry on, 4 a failure while the report is up.
  virtual int HandleFatalAssert(uint32_t a, uint32_t b, uint32_t c, const char* message);
  // A script's request to run or open a file or URL through the desktop
  // shell (Platform/Shell/Shell.h's Execute and its answers). Default:
  // kExecuteNoAssociation, nothing started.
  virtual int ShellExecute(const plat::ExecuteRequest& request);
  // After LoadPlatformSettings, whether or not the file was read, with the
  // handle of "prefs_platform.prop" (released right after); nothing by
  // default.
  virtual void OnPlatformSettingsLoaded(Handle<PropertySet>& settings);

  // ---- non-virtual services

  // "english", "french", "italian", "german", "spanish", "japanese", "dutch",
  // "simple chinese", "korean"; "english" for any other index.
  static const String& GetLanguageName(int index);

  // Formats the text, whatever its length, and passes it to OutputDebugText.
  void PrintFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Reads "prefs_platform.prop" (searching its parents) into the platform
  // settings; keys it lacks, or holds with another value type, keep their
  // values. Once, during directory set-up, after the data folder is mounted.
  // The file's name is PlatformPrefsFileName() (app/EngineKeys.h). Ends with
  // OnPlatformSettingsLoaded, the file read or not.
  void LoadPlatformSettings();

  // The platform settings. The per-language texts are those of
  // GetSystemLanguage's index, falling back to the default entry: the
  // save-game texts together (by the title), the global-data texts each on
  // its own.
  String GetSaveGameTitle();
  String GetSaveGameSubtitle();
  String GetSaveGameDescription();
  String GetGlobalDataTitle();
  String GetGlobalDataSubtitle();
  String GetGlobalDataDescription();
  static String GetSaveGameFile();
  static int32_t GetSaveGameSize();
  static bool IsSignInRequired();
  static const Handle<Z7Texture>& GetResetTexture();
  // The host the online test looks up ("Online Test Host"); empty, the
  // default, answers offline without asking the network.
  static String GetOnlineTestHost();
  // The web service's settings ("Online API Base", "Online Consumer Key",
  // "Online Consumer Secret", "Online CA File"); tests set them directly.
  // The secret is never printed.
  static OnlineServiceSettings GetOnlineServiceSettings();
  static void SetOnlineServiceSettings(const OnlineServiceSettings& settings);
  // Drops the "Reset Texture" reference; engine shutdown, before the cache
  // empties.
  static void ReleaseResetTexture();

  // The global object, or null before the engine makes one.
  static Platform* GetInstance();
  // Makes platform the global object and points the core's platform hooks
  // at it; null resets them.
  static void SetInstance(Platform* platform);

  // The engine's job manager, owned; made by CreatePlatform.
  JobManager* mpJobManager = nullptr;
};

// The global platform object (null before CreatePlatform).
inline Platform* GetPlatform() { return Platform::GetInstance(); }

// Makes the one platform object of this machine and its job manager, with a
// worker per processor the device information reports. Does nothing when a
// platform object exists.
void CreatePlatform();
// Deletes the global platform object (and its job manager) and clears the
// global.
void ReleasePlatform();
