// Preferences: the in-memory "prefs.prop" over the player's file (cached as
// "game_prefs.prop") over the game's "prefs_*" defaults.
#include "animation/controller/PlaybackController.h"
#include "app/DialogPreferences.h"
#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "app/ProcessState.h"
#include "app/engine/Lifecycle.h"
#include "app/engine/PlatformCalls.h"
#include "app/engine/PreferenceValues.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreResource.h"
#include "chore/ChoreTypes.h"
#include "chore/acting/ActingCommand.h"
#include "chore/acting/StyleGuide.h"
#include "chore/lipsync/LipSync2.h"
#include "core/ConsoleHook.h"
#include "core/NeverDestroyed.h"
#include "core/Vector.h"
#include "core/runtime/Callbacks.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/runtime/DlgManager.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageHooks.h"
#include "language/LinePlayback.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "render/device/RenderStatics.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "sound/SoundSystem.h"

#include <cstring>

namespace {

const char kPlayerFile[] = "prefs.prop";
const char kGamePrefs[] = "game_prefs.prop";
// Where an unreadable player's file is kept before the next save replaces
// it (one copy: a later damaged file replaces it).
const char kUnreadableCopy[] = "prefs.prop.unreadable";
// Where the player's file is kept when the previous start did not finish:
// that makes this one a safe start, which writes the file anew.
const char kUnfinishedStartCopy[] = "prefs.prop.unfinished-start";

// The folder that took the player's file this run in place of the user
// folder, which could not (a read-only documents folder): the game data
// folder, where the write fell back to. It holds for this run only; a later
// start looks for the player's file in the user folder again.
String& FallbackFolder() {
  static NeverDestroyed<String> sFolder;
  return *sFolder;
}

// Where the player's file is looked for: the user folder (or this run's
// fallback). Without a user folder, the first on the search list that has
// it.
FileSys_Directory* PlayerFolder(FileSysBase* fs) {
  if (!FallbackFolder().empty())
    if (FileSys_Directory* fallback = fs->FindDirectory(FallbackFolder())) return fallback;
  if (FileSys_Directory* user = fs->GetDirectory(FileSysBase::eUserDirectory)) return user;
  return fs->FindFileDirectory(kPlayerFile);
}

// Reads a stored set of a folder as it is; false when it cannot be read.
// opened: the file could be opened at all.
bool ReadStored(FileSys_Directory* folder, PropertySet* set, const String& name, bool& opened) {
  FileInterface* file = folder ? folder->OpenFile(name, eFileModeRead) : nullptr;
  opened = file != nullptr;
  if (!file) return false;
  file->SetOwnerDirectory(folder);
  // As a look-up by name leaves it: without "prefs_gamewindow.prop" the
  // defaults are looked for in the current directory.
  FileSysBase::Get()->SetCurrentDirectory(folder);
  MetaStream stream;
  bool read = stream.ReadHeader(file, eMetaStreamMode_Read) &&
              PerformMetaOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize,
                                   &stream) != eMetaOpFailed;
  stream.Close();
  read = read && !stream.HasError();
  FileSysCloseFile(file);
  return read;
}

// Reads a whole stored set; false leaves the set empty. damaged: the file
// is there but cannot be read (a warning is printed).
bool ReadSet(FileSys_Directory* folder, PropertySet* set, const String& name, bool& damaged) {
  damaged = false;
  bool opened = false;
  if (ReadStored(folder, set, name, opened)) return true;
  if (!opened && !(folder && folder->FileExists(name))) return false;
  ConsoleHookPrint(0, nullptr, (String("Warning, unable to read \"") + name + "\"; its values are ignored.\n").c_str());
  set->ClearKeys(false);
  set->ClearParents();
  damaged = true;
  return false;
}

// Writes a set as a stored file at path (folder + name). The folder it
// went into (a folder the stream cannot use falls back to the game data
// folder), or null when nothing was written, which keeps the old file.
FileSys_Directory* WriteSet(PropertySet* set, const String& path) {
  MetaStream stream;
  if (!stream.Open(path, eMetaStreamMode_Write, 0)) return nullptr;
  PerformMetaOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &stream);
  const String folder = stream.GetOutputDirectory();
  if (!stream.Close()) return nullptr;
  return FileSysBase::Get()->FindDirectory(folder);
}

// The keys a stored set holds itself; false when it cannot be read.
bool ReadStoredKeys(FileSys_Directory* folder, const String& name, Set<Symbol>& keys) {
  PropertySet stored;
  bool opened = false;
  if (!ReadStored(folder, &stored, name, opened)) return false;
  stored.GetKeys(keys, false);
  return true;
}

// A start after one that did not finish writes the player's file anew; the
// player's values are kept beside it first. When that start did not finish
// either, the file holds what it wrote, which lacks keys the kept copy has:
// the copy stays, or defaults would take the place of the player's values.
void KeepPlayerFileOfUnfinishedStart(FileSys_Directory* folder) {
  if (!folder || !folder->FileExists(kPlayerFile)) return;
  Set<Symbol> kept, now;
  if (folder->FileExists(kUnfinishedStartCopy) && ReadStoredKeys(folder, kUnfinishedStartCopy, kept)) {
    if (!ReadStoredKeys(folder, kPlayerFile, now)) return;
    for (const Symbol& key : kept)
      if (!now.count(key)) return;
  }
  if (folder->CopyFile(kPlayerFile, kUnfinishedStartCopy, folder))
    ConsoleHookPrint(0, nullptr,
                     (String("The previous start did not finish; \"") + kPlayerFile + "\" is kept as \"" +
                      kUnfinishedStartCopy + "\".\n")
                         .c_str());
}

// Creates the player's file in the user folder: "Windowed" from the
// safe-start flag, "Enable Subtitles" from the installed language. The
// folder it went into, or null.
FileSys_Directory* CreatePlayerFile(FileSysBase* fs, FileSys_Directory* folder) {
  if (PreviousStartDidNotFinish()) KeepPlayerFileOfUnfinishedStart(folder);
  ConsoleHookPrint(0, nullptr, "Creating preferences!\n");
  if (folder && folder->FileExists(kPlayerFile)) folder->SetFileAttributes(kPlayerFile, 1);
  const String userPath = fs->GetDirectoryPath(FileSysBase::eUserDirectory);
  if (userPath.empty()) return nullptr;
  PropertySet fresh;
  const bool windowed = IsSafeStart();
  WritePref(&fresh, kRenderPrefWindowed, windowed);
  bool subtitles = windowed;
  String language;
  const String program = diskpath::FileNamePart(String(GetExecutablePath()));
  // The value is read into 1,024 bytes with its terminator; a longer one
  // counts as no value.
  if (platformcalls::RegistryGetValue(program, "Language", language) && language.size() + 1 < 1024)
    subtitles = std::strcmp(language.c_str(), "english") != 0;
  WritePref(&fresh, kKeyEnableSubtitles, subtitles);
  return WriteSet(&fresh, userPath + kPlayerFile);
}

// A preference callback for values whose type the engine does not read.
class NoticeCallback final : public FunctionBase {
public:
  explicit NoticeCallback(void (*notice)()) : mpNotice(notice) {}
  bool Equals(const FunctionBase& other) const override {
    auto* same = dynamic_cast<const NoticeCallback*>(&other);
    return same && same->mpNotice == mpNotice;
  }
  void Call(void*, MetaClassDescription*) override { mpNotice(); }

private:
  void (*mpNotice)();
};

template <class T>
void Bind(PropertySet* set, const Symbol& key, void (*fn)(const T&)) {
  set->AddKeyCallback(key, new Function1<T>(fn));
}

template <int I>
void SetVolume(const float& v) {
  GetSoundSettings().mVolume[I] = v;
}
template <int I>
void SetMix(const float& v) {
  GetSoundSettings().mMix[I] = v;
}

} // namespace

bool GameEngine::LoadPreferences() {
  GameEngine* engine = Get();
  FileSysBase* fs = FileSysBase::Get();
  if (!engine || !fs) return true;
  SetStorageInUse(true);
  // A run killed between writing a rewrite and its rename left these. Only
  // the copy that holds the folder's lock may tell them from the rewrite of
  // a copy that plays there now, and only for the player's own files.
  if (OwnsUserFolder())
    if (auto* user = dynamic_cast<DirectoryWin32*>(fs->GetDirectory(FileSysBase::eUserDirectory)))
      user->RemoveStaleReplacements(OthersFilesInUserFolder());
  FallbackFolder() = String();
  FileSys_Directory* folder = PlayerFolder(fs);
  if (!(folder && folder->FileExists(kPlayerFile)) || IsSafeStart()) {
    FileSys_Directory* written = CreatePlayerFile(fs, folder);
    if (written && written != folder) {
      folder = written;
      FallbackFolder() = written->GetPath();
    }
  }

  // The player's file, re-read into the cached set on a second call.
  PropertySet* stored = nullptr;
  HandleObjectInfo* info = engine->mCacheMgr.FindCachedObject(kGamePrefs);
  if (info && info->GetObject()) {
    stored = static_cast<PropertySet*>(info->GetObject());
    stored->ClearKeys(false);
    stored->ClearParents();
  } else {
    stored = new PropertySet;
    info = engine->mCacheMgr.AddCachedObject(kGamePrefs, stored, GetMetaClassDescription<PropertySet>());
  }
  bool damaged = false;
  ReadSet(folder, stored, kPlayerFile, damaged);
  if (damaged) {
    // The player's values are not lost to the rewrite at exit.
    if (folder->CopyFile(kPlayerFile, kUnreadableCopy, folder))
      ConsoleHookPrint(
          0, nullptr,
          (String("The unreadable \"") + kPlayerFile + "\" is kept as \"" + kUnreadableCopy + "\".\n").c_str());
  }
  SetStorageInUse(false);
  engine->mhGamePreferences.SetObject(info);

  if (FileSys_Directory* defaults = fs->FindFileDirectory("prefs_gamewindow.prop")) fs->SetCurrentDirectory(defaults);
  DCArray<String> names;
  for (String name = fs->FindFirstFile("prefs_*"); !name.empty(); name = fs->FindNextFile("prefs_*"))
    names.Append(name);
  for (int32_t i = 0; i < names.mSize; ++i) {
    Handle<PropertySet> parent(diskpath::FileNamePart(names[i]));
    if (parent.GetObject() && !stored->HasParent(parent, true)) stored->AddParent(parent, false);
  }
  if (PropertySet* prefs = engine->mhPreferences.GetObject())
    prefs->AddParent(Handle<PropertySet>(engine->mhGamePreferences), false);
  return true;
}

void GameEngine::SetupPreferences() {
  // The language layer reaches the localisation folders through its hooks.
  LanguageHooks& language = GetLanguageHooks();
  language.listLocalizations = ListLocalizations;
  language.setOpenLocalizationPref = SetOpenLocalizationPref;
  language.setLocalizationEnabled = [](const Set<String>& names) { SetLocalizationEnabled(names); };
  language.findLanguageDatabases = FindLanguageDatabases;
  // Speakers are named by actor; the actor-to-agent map names their agents.
  language.agentForActor = ActorAgentMapper::GetAgentForActor;
  // PhonemeTableAddAnimation's resource becomes the phoneme's entry.
  language.phonemeSetAnimation = [](PhonemeTable& table, const Symbol& phoneme, const Handle<Animation>& animation) {
    table.SetAnimation(phoneme, animation);
  };
  language.phonemeSetChore = [](PhonemeTable& table, const Symbol& phoneme, const Handle<Chore>& chore) {
    table.SetChore(phoneme, chore);
  };
  // With "Enable LipSync 2.0" on, a spoken line goes to the speaker's
  // LipSync2 (an agent without one shows no lip-sync).
  language.lipSync2AddLine = [](Agent& agent, PlaybackController& line, const Handle<Animation>& animation) {
    if (LipSync2* lipSync = LipSync2::FromAgent(&agent))
      lipSync->AddAnimation(animation, Ptr<PlaybackController>(&line));
  };
  // A dialog's language database, and a database's dialog.
  Dlg::InstallLanguageHooks();
  // A line's mumble comes from its chore agent's own track (the one named
  // after the agent, holding its control values), keyed by where the
  // line's block starts, or from the style idle keyed there.
  language.agentResource = [](ChoreAgentInst& instance) -> ChoreResource* {
    return instance.mpChoreAgent ? instance.mpChoreAgent->GetAgentResource() : nullptr;
  };
  language.trackBlockStarts = [](ChoreAgentInst& instance, DCArray<float>& starts) {
    if (const ChoreResource* track = instance.mpCurrentResource)
      for (const ChoreResource::Block& block : track->mBlocks) starts.Append(block.mStartTime);
  };
  language.styleMumble = FindStyleGuideMumble;
  // A silent line's length may come from an acting command in its text.
  language.parseLineLength = ParseActingLineLength;
  GameEngine* engine = Get();
  PropertySet* prefs = engine ? engine->mhPreferences.GetObject() : nullptr;
  if (!prefs) return;
  Bind<float>(prefs, kKeyVolumeMaster, SetVolume<0>);
  Bind<float>(prefs, kKeyVolumeVoice, SetVolume<1>);
  Bind<float>(prefs, kKeyVolumeSound, SetVolume<2>);
  Bind<float>(prefs, kKeyVolumeMusic, SetVolume<3>);
  Bind<float>(prefs, kKeyVolumeAmbient, SetVolume<4>);
  Bind<float>(prefs, kKeyAudioMixMaster, SetMix<0>);
  Bind<float>(prefs, kKeyAudioMixVoice, SetMix<1>);
  Bind<float>(prefs, kKeyAudioMixSound, SetMix<2>);
  Bind<float>(prefs, kKeyAudioMixMusic, SetMix<3>);
  Bind<float>(prefs, kKeyAudioMixAmbient, SetMix<4>);
  Bind<bool>(prefs, kKeyScaledFrameBufferEnabled, [](const bool& on) { OnScaledFrameBufferEnabledChanged(on); });
  Bind<float>(prefs, kKeyScaledFrameBufferFactor, [](const float& f) { OnScaledFrameBufferFactorChanged(f); });
  Bind<bool>(prefs, kKeyLangRespectVolumeContribution,
             [](const bool& on) { GetSoundSettings().mbLangRespectVolumeContribution = on; });
  Bind<String>(prefs, kKeyGameLanguageDatabase, [](const String& name) { OnGameLanguageDatabaseChanged(name); });
  Bind<bool>(prefs, Symbol("Enable LipSync 2.0"), [](const bool& on) { SetLipSync2Enabled(on); });
  Bind<String>(prefs, kKeyGameLanguage, [](const String& language) { OnGameLanguageChanged(language); });
  Bind<bool>(prefs, kKeyEnableDialogSystem2, [](const bool& on) { EnableDialogSystem2(on); });
  Bind<String>(prefs, kKeyGameLanguage, [](const String& language) { OnGameLanguageChangedDlg(language); });
  Bind<bool>(prefs, kKeyChoreAgentGroupFilterIncludesNonskeleton, [](const bool& on) {
    if (GameEngine* e = GameEngine::Get()) e->mbChoreFilterIncludesNonSkeleton = on;
  });
  Bind<Set<String>>(prefs, kKeyOpenLocalizations, [](const Set<String>& names) { SetLocalizationEnabled(names); });
  Bind<bool>(prefs, kKeyDialogDebuggingMode, [](const bool& on) { SetDialogDebuggingMode(on); });
  prefs->AddKeyCallback(kKeyChoicePresentationProperties,
                        new NoticeCallback([] { DlgNodeChoices::OnChoicePresentationPropsChanged(); }));

  String database;
  if (prefs->GetKeyValue<String>(kKeyGameLanguageDatabase, database, 1)) OnGameLanguageDatabaseChanged(database);
  SelectLanguageDatabase();

  if (HandleObjectInfo* tool = engine->mCacheMgr.FindCachedObject("tool_prefs.prop")) tool->SetPurgeable(true);
  if (HandleObjectInfo* game = engine->mCacheMgr.FindCachedObject(kGamePrefs)) game->SetPurgeable(true);
  if (PropertySet* window = Handle<PropertySet>(String("prefs_gamewindow.prop")).GetObject())
    WritePref(window, kRenderPrefFullscreenSize, Vector2(1024.0f, 768.0f));
  if (PropertySet* general = Handle<PropertySet>(String("prefs_general.prop")).GetObject())
    WritePref(general, kKeyEnableSubtitles, false);
  prefs->CallAllCallbacks(nullptr);
}

bool GameEngine::SavePreferences(bool) {
  GameEngine* engine = Get();
  FileSysBase* fs = FileSysBase::Get();
  if (!engine || !fs) return false;
  HandleObjectInfo* info = engine->mCacheMgr.FindCachedObject(kGamePrefs);
  auto* stored = info ? static_cast<PropertySet*>(info->GetObject()) : nullptr;
  if (!stored) return false;
  if (PropertySet* prefs = engine->mhPreferences.GetObject())
    stored->ImportKeyValues(prefs, false, false, HandleBase());
  platformcalls::OnPreferencesSaved(stored);
  FileSys_Directory* folder = PlayerFolder(fs);
  if (!folder || !folder->FileExists(kPlayerFile)) return false;
  SetStorageInUse(true);
  const bool written = WriteSet(stored, folder->GetPath() + kPlayerFile) != nullptr;
  SetStorageInUse(false);
  return written;
}

const char* GetProjectName() {
  static char name[56];
  name[0] = '\0';
  const String value = ReadPref<String>(GameEngine::GetPreferenceSet(), kKeyProjectName, String());
  if (value.size() > sizeof name - 1)
    ConsoleHookPrint(0, nullptr,
                     (String("Warning, project name \"") + value + "\" is cut to 55 characters.\n").c_str());
  std::strncat(name, value.c_str(), sizeof name - 1);
  return name;
}
