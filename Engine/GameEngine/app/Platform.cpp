// The platform base class: the defaults of its virtual operations and the
// platform settings read from "prefs_platform.prop".
#include "app/Platform.h"

#include "app/EngineKeys.h"
#include "app/OnlineMetadata.h"
#include "app/ScriptHostHooks.h"
#include "core/ConsoleHook.h"
#include "core/FormattedText.h"
#include "core/NeverDestroyed.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/Z7Texture.h"
#include "resource/Handle.h"
#include "resource/io/FileSysDirectory.h"
#include "resource/io/JobManager.h"
#include "resource/io/KZArchive.h"
#include "scriptvm/ScriptVM.h"

#include <cstdarg>

// ---- the global object and the constant tables

namespace {
// The current platform, changed only through Platform::SetInstance; null until one is installed
// and again after ReleasePlatform.
Platform* gpPlatform = nullptr;
} // namespace

// Always reports the PC kind, whatever Platform object is installed.
int32_t GetPlatformKind() { return ePlatform_PC; }

const char* PlatformTypeToString(int32_t kind) {
  static const char* const kNames[] = {"None", "All", "PC", "Wii", "Xbox", "PS3", "Mac", "iPhone", "Android"};
  // Checks against the table's length, so a negative or past-the-end kind gives "Unknown" instead
  // of reading out of range: 2 gives "PC", 8 gives "Android", 9 gives "Unknown".
  if (kind < 0 || kind >= int32_t(sizeof kNames / sizeof kNames[0])) return "Unknown";
  return kNames[kind];
}

const String& Platform::GetLanguageName(int index) {
  // Built once and never destroyed: late static destructors may still ask.
  static const String* const sNames = new String[kLanguageCount]{
      "english", "french", "italian", "german", "spanish", "japanese", "dutch", "simple chinese", "korean"};
  // An index outside 0..kLanguageCount-1 falls back to entry 0, so -1 and kLanguageCount both give
  // "english".
  return sNames[(index >= 0 && index < kLanguageCount) ? index : 0];
}

// The text is built from the variadic arguments before va_end, then handed to the virtual
// OutputDebugText, which does nothing in this base class.
void Platform::PrintFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const FormattedText text(format, args);
  va_end(args);
  OutputDebugText(text.c_str());
}

Platform* Platform::GetInstance() { return gpPlatform; }

void Platform::SetInstance(Platform* platform) {
  gpPlatform = platform;
  // With no platform the hooks are reset, so nothing keeps calling through a platform that is
  // about to go away.
  if (!platform) {
    ResetPlatformHooks();
    return;
  }
  // The hooks capture the raw platform pointer and stay usable only while that object lives, which
  // is why the destructor detaches the instance when it is current.
  PlatformHooks& hooks = GetPlatformHooks();
  hooks.mDebugOutput = [platform](const char* text) { platform->OutputDebugText(text); };
  hooks.mIsGameTimeSuspended = [platform] { return platform->IsGameTimeSuspended(); };
  hooks.mSetStorageInUse = [platform](bool inUse) { platform->SetStorageInUse(inUse); };
}

void ReleasePlatform() {
  // Detaches before deleting: the destructor then finds another instance (null) and skips
  // SetInstance, and the hooks are already reset.
  Platform* platform = gpPlatform;
  Platform::SetInstance(nullptr);
  delete platform;
}

// ---- the settings

namespace {

// A text with one entry per language; entry 0 is the default.
using PerLanguage = String[Platform::kLanguageCount];

// Process-wide, as the class's settings are: every Platform constructor
// resets them, LoadPlatformSettings fills them.
struct PlatformSettings {
  // Entry 0 of each table is the default text; later entries hold the per-language texts read from
  // keys suffixed with the language name.
  PerLanguage saveGameTitle, saveGameSubtitle, saveGameDescription;
  PerLanguage globalDataTitle, globalDataSubtitle, globalDataDescription;
  String saveGameFile;
  int32_t saveGameSize = 0;
  bool requireSignIn = false;
  Handle<Z7Texture> resetTexture;
  String onlineTestHost;
  OnlineServiceSettings online;
  String onlineMetadataBase;

  // Returns every setting to its default: all language entries emptied, both titles "Quillon
  // Games", the save file from PlatformDefaultSaveGameFile, a save size of 3145728 (3 × 1024 ×
  // 1024), no sign-in, and no texture, test host, online settings or metadata base.
  void Reset() {
    for (PerLanguage* table : {&saveGameTitle, &saveGameSubtitle, &saveGameDescription, &globalDataTitle,
                               &globalDataSubtitle, &globalDataDescription})
      for (String& entry : *table) entry.clear();
    saveGameTitle[0] = "Quillon Games";
    globalDataTitle[0] = "Quillon Games";
    saveGameFile = PlatformDefaultSaveGameFile();
    saveGameSize = 3145728;
    requireSignIn = false;
    resetTexture.Clear();
    onlineTestHost.clear();
    online = OnlineServiceSettings();
    onlineMetadataBase.clear();
  }
};

// Never destroyed: the texture handle must not reach a cache that static
// destruction already took down.
PlatformSettings& Settings() {
  // Made on first use; since each Platform construction calls Reset, a second platform starts
  // again from the defaults.
  static NeverDestroyed<PlatformSettings> sSettings;
  return *sSettings;
}

// Same clamp as GetLanguageName: an out-of-range index reads entry 0.
const String& Entry(const PerLanguage& table, int index) {
  return table[(index >= 0 && index < Platform::kLanguageCount) ? index : 0];
}

// Entry i when the deciding table has one for i, else entry 0.
String PickByLanguage(const PerLanguage& table, const PerLanguage& decider, int language) {
  // The decider, not the table, chooses the entry: if the decider's entry 2 is empty, language 2
  // gets table[0] even when table[2] is set.
  return Entry(decider, language).empty() ? table[0] : Entry(table, language);
}

template <class T>
void ReadSetting(PropertySet* set, const Symbol& key, T& value) {
  // Reads into a temporary so the current value changes only when GetKeyValue succeeds; a missing
  // key or one of another type keeps the default.
  T read{};
  if (set->GetKeyValue<T>(key, read, 1)) value = read;
}

} // namespace

// Each construction resets the process-wide settings, so they hold defaults until
// LoadPlatformSettings runs.
Platform::Platform() { Settings().Reset(); }

Platform::~Platform() {
  // Only detaches when this object is the installed one, leaving any other installed platform
  // alone.
  if (GetInstance() == this) SetInstance(nullptr);
  if (mpJobManager) {
    // Archives must not keep inflating through a deleted manager.
    KZArchive::SetJobManager(nullptr);
    // Deleted only after KZArchive no longer refers to it; the pointer is nulled so the
    // destructor's check cannot reach it again.
    delete mpJobManager;
    mpJobManager = nullptr;
  }
}

// Base defaults of the virtual operations: no device info, no internet, a user always ready,
// storage, registry, stats and achievement calls that do nothing or report false, and events that
// do nothing.
void Platform::GetDeviceInfo(PlatformDeviceInfo&) {}
bool Platform::IsConnectedToInternet() { return false; }
void Platform::RequestSignIn(bool, const Ptr<ScriptObject>&) {}
bool Platform::IsUserReady() { return true; }
void Platform::SetStorageInUse(bool) {}
void Platform::OpenURL(const String&) {}
// Reports no association instead of running anything.
int Platform::ShellExecute(const plat::ExecuteRequest&) { return plat::kExecuteNoAssociation; }
void Platform::OpenStore(const String&) {}
void Platform::OnHardwareReset() {}
void Platform::Update() {}
String Platform::GetMachineID() { return String(); }
String Platform::GetBuildString() { return String(); }
void Platform::ShowFatalError(int) {}
bool Platform::IsGameTimeSuspended() { return false; }
String Platform::GetOsString() { return String(); }
String Platform::GetCpuString() { return String(); }
String Platform::GetGpuString() { return String(); }
// Language index 0, so ReadLanguageSetting gives "english" unless GetSystemLanguage is overridden.
int Platform::GetSystemLanguage() { return 0; }
String Platform::ReadLanguageSetting() { return GetLanguageName(GetSystemLanguage()); }
// Access checks pass and the game counts as running from its pack by default.
bool Platform::CheckAccessAllowed() { return true; }
bool Platform::IsRunningFromPack() { return true; }
bool Platform::IsVirtualKeyPressed(int) { return false; }
bool Platform::GlobalDataSet(const String&, const String&, int) { return false; }
bool Platform::RegistrySetValue(const String&, const String&, const String&) { return false; }
bool Platform::RegistryGetValue(const String&, const String&, String&) { return false; }
bool Platform::UnlockAchievement(const String&) { return false; }
bool Platform::SetStatInt(const String&, int) { return false; }
bool Platform::SetStatFloat(const String&, float) { return false; }
bool Platform::GetStatInt(const String&, int&) { return false; }
bool Platform::GetStatFloat(const String&, float&) { return false; }
void Platform::ResetStatsAndAchievements(bool) {}

void Platform::GetAchievements(const Ptr<ScriptObject>&) {
  // The calling script thread reads the answer from its stack. Outside a
  // script thread there is no thread's state to push onto, so the answer is
  // nothing rather than a push onto a null state.
  if (lua_State* state = GetCurrentScriptCoroutineState()) lua_pushnil(state);
}

void Platform::StartExternalPlatforms() {}
void Platform::ShowAchievementsUI() {}
void Platform::SetUserContext(const String&, const String&) {}
// Every directory getter hands back null, so the base class offers no user, install or start
// folder.
void Platform::GetUserFolder(Ptr<FileSys_Directory>& out) { out = nullptr; }
UserFolderIdentity Platform::GetUserFolderIdentity() { return {}; }
void Platform::MountInstallDirectories(Ptr<FileSys_Directory>& out) { out = nullptr; }
void Platform::GetInstallDirectory(Ptr<FileSys_Directory>& out) { out = nullptr; }
void Platform::GetStartDirectory(Ptr<FileSys_Directory>& out) { out = nullptr; }
// Both report success, so a save goes ahead with no platform work around it.
bool Platform::BeginSave() { return true; }
bool Platform::EndSave() { return true; }
void Platform::OnPreferencesSaved(PropertySet*) {}
void Platform::DrawDebugText(float, float, float, uint32_t, const char*) {}
void Platform::OutputDebugText(const char*) {}
int Platform::HandleFatalAssert(uint32_t, uint32_t, uint32_t, const char*) { return 1; }
void Platform::OnPlatformSettingsLoaded(Handle<PropertySet>&) {}

void Platform::LoadPlatformSettings() {
  // The settings file is loaded as a property-set resource; a failed load warns, keeps the
  // defaults Reset put in place and still calls OnPlatformSettingsLoaded with the empty handle.
  Handle<PropertySet> handle{PlatformPrefsFileName()};
  PropertySet* set = handle.GetObject();
  if (!set) {
    ConsoleHookPrint(
        0, nullptr,
        (String("WARNING - Failed to load ") + PlatformPrefsFileName() + ", using default values\n").c_str());
    // Called on both paths, so an override runs whether or not the file loaded.
    OnPlatformSettingsLoaded(handle);
    return;
  }
  PlatformSettings& s = Settings();
  // Pairs each per-language text key with its table, so one loop reads all six texts for every
  // language.
  const struct {
    Symbol key;
    PerLanguage* table;
  } texts[] = {{kKeySaveGameTitle, &s.saveGameTitle},
               {kKeySaveGameSubtitle, &s.saveGameSubtitle},
               {kKeySaveGameDescription, &s.saveGameDescription},
               {kKeyGlobalDataTitle, &s.globalDataTitle},
               {kKeyGlobalDataSubtitle, &s.globalDataSubtitle},
               {kKeyGlobalDataDescription, &s.globalDataDescription}};
  // Language 0 reads the bare key into entry 0; each later language appends a blank and its name,
  // so language 1 reads the save title key followed by " french" into saveGameTitle[1].
  for (int language = 0; language < kLanguageCount; ++language)
    for (const auto& text : texts) {
      // A language's key is the text followed by a blank and its name.
      Symbol key = text.key;
      if (language > 0) key.Concat((String(" ") + GetLanguageName(language)).c_str());
      ReadSetting(set, key, (*text.table)[language]);
    }
  // The remaining settings are read once each, not per language; absent keys keep their defaults.
  ReadSetting(set, kKeySaveGameFile, s.saveGameFile);
  ReadSetting(set, kKeySaveGameSize, s.saveGameSize);
  ReadSetting(set, kKeyRequireSignIn, s.requireSignIn);
  ReadSetting(set, kKeyResetTexture, s.resetTexture);
  ReadSetting(set, kKeyOnlineTestHost, s.onlineTestHost);
  ReadSetting(set, kKeyOnlineApiBase, s.online.apiBase);
  ReadSetting(set, kKeyOnlineConsumerKey, s.online.consumerKey);
  ReadSetting(set, kKeyOnlineConsumerSecret, s.online.consumerSecret);
  ReadSetting(set, kKeyOnlineCaFile, s.online.caFile);
  ReadSetting(set, kKeyOnlineMetadataBase, s.onlineMetadataBase);
  // Printed only after a successful load, at a different console level from the warning.
  ConsoleHookPrint(3, nullptr, (String("Loaded ") + PlatformPrefsFileName() + "\n").c_str());
  OnPlatformSettingsLoaded(handle);
}

String Platform::GetSaveGameTitle() {
  // The save title decides for its own subtitle and description too, so a language with no title
  // of its own uses entry 0 of all three; each global-data text decides by its own table.
  return PickByLanguage(Settings().saveGameTitle, Settings().saveGameTitle, GetSystemLanguage());
}
String Platform::GetSaveGameSubtitle() {
  return PickByLanguage(Settings().saveGameSubtitle, Settings().saveGameTitle, GetSystemLanguage());
}
String Platform::GetSaveGameDescription() {
  return PickByLanguage(Settings().saveGameDescription, Settings().saveGameTitle, GetSystemLanguage());
}
String Platform::GetGlobalDataTitle() {
  return PickByLanguage(Settings().globalDataTitle, Settings().globalDataTitle, GetSystemLanguage());
}
String Platform::GetGlobalDataSubtitle() {
  return PickByLanguage(Settings().globalDataSubtitle, Settings().globalDataSubtitle, GetSystemLanguage());
}
String Platform::GetGlobalDataDescription() {
  return PickByLanguage(Settings().globalDataDescription, Settings().globalDataDescription, GetSystemLanguage());
}
// Plain reads of the stored settings; GetOnlineServiceSettings returns the struct by value and
// SetOnlineServiceSettings replaces all of its fields at once.
String Platform::GetSaveGameFile() { return Settings().saveGameFile; }
int32_t Platform::GetSaveGameSize() { return Settings().saveGameSize; }
bool Platform::IsSignInRequired() { return Settings().requireSignIn; }
const Handle<Z7Texture>& Platform::GetResetTexture() { return Settings().resetTexture; }
String Platform::GetOnlineTestHost() { return Settings().onlineTestHost; }
OnlineServiceSettings Platform::GetOnlineServiceSettings() { return Settings().online; }
void Platform::SetOnlineServiceSettings(const OnlineServiceSettings& settings) { Settings().online = settings; }
// The metadata base lives with the platform settings, so Reset empties it and LoadPlatformSettings
// fills it with the online keys.
String GetOnlineMetadataBase() { return Settings().onlineMetadataBase; }
void SetOnlineMetadataBase(const String& base) { Settings().onlineMetadataBase = base; }
// Clears the reset texture handle on request, since the never-destroyed settings would otherwise
// keep it to the end of the process.
void Platform::ReleaseResetTexture() { Settings().resetTexture.Clear(); }
