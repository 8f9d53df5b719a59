// The game's folders in the file system, the localisation folders that
// take part in look-ups, the language database and the subproject choice.
#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "app/Platform.h"
#include "app/ProcessState.h"
#include "app/engine/PlatformCalls.h"
#include "core/ConsolePrint.h"
#include "dialog/runtime/DlgManager.h"
#include "language/LanguageDatabase.h"
#include "meta/MetaTypes.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "resource/io/KZArchive.h"

#include <cstring>
#include <strings.h>

namespace {

// The engine's list is what shutdown deletes one directory at a time; before the engine exists the
// directory is recorded nowhere.
void Own(FileSys_Directory* directory) {
  if (GameEngine* engine = GameEngine::Get()) engine->mGlobalDirectories.push_back(directory);
}

// A mounted folder: owned by the engine, in its well-known slot, on the
// search list.
void Place(FileSysBase* fs, FileSys_Directory* directory, int slot, bool atFront) {
  Own(directory);
  fs->SetDirectory(slot, directory);
  fs->AddSearchDirectory(directory, atFront);
}

// An empty path stands for no file system, and the callers below treat it as no game data folder.
String GameDataPath() {
  FileSysBase* fs = FileSysBase::Get();
  return fs ? fs->GetDirectoryPath(FileSysBase::eGameDataDirectory) : String();
}

FileSys_Directory* FindLocalizedFolder() {
  FileSysBase* fs = FileSysBase::Get();
  const String path = GameDataPath();
  // The data path is joined straight onto "Localized\", so it has to end with a separator for the
  // look-up to find the folder.
  if (!fs || path.empty()) return nullptr;
  return fs->FindDirectory(path + "Localized\\");
}

// Everything below the folder disabled, the folder itself enabled.
void DisableBelow(FileSys_Directory* localized) {
  // Order matters: the first call disables the whole tree including the folder, and the second
  // turns only the folder back on; swapped, the folder would stay disabled.
  localized->SetDisabled(true, true, String());
  localized->SetDisabled(false, false, String());
}

Set<String> GetOpenLocalizations() {
  Set<String> names;
  // Without a preference set the result is an empty set, so callers see no open localizations.
  if (PropertySet* prefs = GameEngine::GetPreferenceSet())
    prefs->GetKeyValue<Set<String>>(kKeyOpenLocalizations, names, 1);
  return names;
}

void PutOpenLocalizations(const Set<String>& names) {
  if (PropertySet* prefs = GameEngine::GetPreferenceSet())
    prefs->SetKeyValue<Set<String>>(kKeyOpenLocalizations, &names, true);
}

void PrintEntries(const Set<String>& names) {
  // Each name goes to the console at level 0 on a line of its own.
  for (const String& name : names) ConsolePrint(0, name + "\n");
}

// A listed sub-folder's path (slashes read as backslashes; it ends with a
// backslash) against the path asked for, without regard to case. The name
// asked for is taken as given: a subproject is named with its final
// backslash, as the listing names it.
bool SameFolderPath(String listed, const String& wanted) {
  // Example: listed "D:/Proj/Extra/" becomes "D:\Proj\Extra\", which matches wanted
  // "D:\Proj\extra\"; wanted "D:\Proj\extra" is one character shorter and fails the size test.
  for (char& c : listed)
    if (c == '/') c = '\\';
  // The size test comes first, so comparing wanted.size() characters covers both strings whole.
  return listed.size() == wanted.size() && strncasecmp(listed.c_str(), wanted.c_str(), wanted.size()) == 0;
}

} // namespace

// Only ownership is taken: unlike Place, the directory gets no slot and is not added to the search
// list.
void GameEngine::AddGlobalArchive(FileSys_Directory* directory) { Own(directory); }

bool SetupToolDirectory() {
  FileSysBase* fs = FileSysBase::Get();
  FileSys_Directory* tool = platformcalls::GetToolFolder();
  // A missing tool folder or file system is not an error; the start goes on without one.
  if (!tool || !fs) return true;
  Place(fs, tool, FileSysBase::eToolDirectory, true);
  // The tool folder is the current directory until SetupGameDataDirectory switches to the game
  // data folder.
  fs->SetCurrentDirectoryUnchecked(tool);
  tool->CreateSubdirectory("Temp");
  return true;
}

bool SetupGameDataDirectory() {
  FileSysBase* fs = FileSysBase::Get();
  FileSys_Directory* data = platformcalls::MountInstallDirectories();
  // Without the game data folder the start cannot go on: fatal error 3 is shown, and false makes
  // Initialize fail.
  if (!data || !fs) {
    platformcalls::ShowFatalError(3);
    return false;
  }
  Place(fs, data, FileSysBase::eGameDataDirectory, true);
  fs->SetCurrentDirectoryByIndex(FileSysBase::eGameDataDirectory);
  const String path = data->GetPath();
  // The scan keeps the global archives' folder; shutdown releases it.
  if (platformcalls::IsRunningFromPack()) InitGlobalArchives(path);
  // The localization folder goes to the front of the search list with every language below it
  // disabled, until SetLocalizationEnabled turns chosen ones on.
  if (FileSys_Directory* localized = data->GetSubdirectory(path + "Localized\\")) {
    DisableBelow(localized);
    fs->AddSearchDirectory(localized, true);
  }
  data->MountArchives();
  platformcalls::LoadPlatformSettings();
  KZArchive::SetPadSize(Platform::GetSaveGameSize());
  return true;
}

bool SetupUserDirectory() {
  FileSysBase* fs = FileSysBase::Get();
  FileSys_Directory* user = platformcalls::GetUserFolder();
  // As with the tool folder, a missing user folder is allowed; when present, its archives are
  // mounted right after it is placed.
  if (!user || !fs) return true;
  Place(fs, user, FileSysBase::eUserDirectory, true);
  user->MountArchives();
  return true;
}

bool SetupProjectDirectory() {
  FileSysBase* fs = FileSysBase::Get();
  FileSys_Directory* project = platformcalls::GetProjectFolder();
  // Unlike the tool and user folders, a missing project folder fails the start; it joins the back
  // of the search list.
  if (!project || !fs) return false;
  Place(fs, project, FileSysBase::eProjectDirectory, false);
  return true;
}

// Each call starts over: every language folder is disabled, then only the named ones are turned on
// with their sub-folders and their archives are mounted. Example: data path "D:\Game\" and name
// "french" look up "D:\Game\Localized\french\". A name with no folder is reported and skipped, and
// the preference is not touched.
void SetLocalizationEnabled(Set<String> names) {
  FileSys_Directory* localized = FindLocalizedFolder();
  if (!localized) return;
  DisableBelow(localized);
  const String base = GameDataPath() + "Localized\\";
  for (const String& name : names) {
    if (FileSys_Directory* folder = localized->GetSubdirectory(base + name + "\\")) {
      folder->SetDisabled(false, true, String());
      folder->MountArchives();
      ConsolePrint(1, "Enabled localization: \"" + name + "\"\n");
    } else {
      ConsolePrint(1, "Failed to enable localization: \"" + name + "\"\n");
    }
  }
}

// The name is lower-cased first, so "French" and "french" are one entry; only the stored set
// changes, not which folders are enabled.
void SetOpenLocalizationPref(String name, bool enable) {
  Set<String> names = GetOpenLocalizations();
  name.ToLower();
  if (enable) names.insert(name);
  else names.erase(name);
  PutOpenLocalizations(names);
}

// Answers whether a localization is on. Example: "Localized\French\" has an empty file-name part,
// so trailing separators are dropped and "French" becomes "french".
bool MakeLocalizedPath(String name) {
  String n = diskpath::FileNamePart(name);
  if (n.empty()) {
    // A name ending in a separator names its last folder.
    String trimmed = name;
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
    n = diskpath::FileNamePart(trimmed);
  }
  String plain;
  for (char c : n)
    if (c != '\\' && c != '/') plain.push_back(c);
  plain.ToLower();
  // A known language name is on only when it is the game language, compared without case; its
  // folder's state is not consulted.
  if (IsKnownLanguageName(plain)) return strcasecmp(plain.c_str(), GetGameLanguage().c_str()) == 0;
  FileSys_Directory* localized = FindLocalizedFolder();
  if (!localized) return false;
  // The folder is looked up by the name as passed in, not by the trimmed lower-case form.
  FileSys_Directory* folder = localized->GetSubdirectory(name);
  return folder && !folder->IsDisabled();
}

void ListLocalizations(Map<String, bool>& languages, Map<String, bool>& others) {
  FileSys_Directory* localized = FindLocalizedFolder();
  if (!localized) return;
  // Trailing separators are removed so the last folder name is taken, then lower-cased. The maps
  // are not cleared first, and two folders differing only in case share one entry.
  for (String path : localized->GetSubdirectoryNames()) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    String name = diskpath::FileNamePart(path);
    name.ToLower();
    const bool enabled = MakeLocalizedPath(name);
    (IsKnownLanguageName(name) ? languages : others)[name] = enabled;
  }
}

void SelectLanguageDatabase() {
  PropertySet* prefs = GameEngine::GetPreferenceSet();
  if (!prefs) return;
  const String language = platformcalls::ReadLanguageSetting();
  prefs->SetKeyValue<String>(kKeySystemLanguage, &language, true);
  // The system language is stored even when empty, and an empty one stops here.
  if (language.empty()) return;
  // The database file is the language name, a dot, and the LanguageDatabase meta class's file
  // extension.
  const String name = language + "." + GetMetaClassDescription<LanguageDatabase>()->mpFileExtension;
  // Under dialog system 2 the language goes straight to OnGameLanguageChanged, and no database
  // file is looked for.
  if (IsDialogSystemVersion2()) {
    OnGameLanguageChanged(language);
    return;
  }
  FileSysBase* fs = FileSysBase::Get();
  // Only an existing file is switched to and stored as the preference; FindLanguageDatabases then
  // brings the open localizations in line with it. A missing file leaves everything as it was,
  // with a warning.
  if (fs && fs->ExistsFile(name)) {
    ConsolePrint(
        0, "Enabling language database \"" + name + "\" to match system language setting \"" + language + "\".\n");
    OnGameLanguageDatabaseChanged(name);
    prefs->SetKeyValue<String>(kKeyGameLanguageDatabase, &name, true);
    FindLanguageDatabases();
  } else {
    ConsolePrint(0, "Warning, unable to find language database \"" + name + "\" to match system language setting \"" +
                        language + "\".\n");
  }
}

void FindLanguageDatabases() {
  PropertySet* prefs = GameEngine::GetPreferenceSet();
  if (!prefs) return;
  Set<String> open = GetOpenLocalizations();
  // Under dialog system 2, registered languages other than the game language leave the open set,
  // compared case-sensitively; entries that are not registered languages stay.
  if (IsDialogSystemVersion2()) {
    const String language = GetGameLanguage();
    for (auto it = open.begin(); it != open.end();) {
      if (IsRegisteredLanguage(*it) && std::strcmp(it->c_str(), language.c_str()) != 0) it = open.erase(it);
      else ++it;
    }
  } else {
    String database;
    prefs->GetKeyValue<String>(kKeyGameLanguageDatabase, database, 1);
    FileNameSet found;
    if (FileSysBase* fs = FileSysBase::Get()) fs->CollectResourceNames(found, "*.langdb");
    // Example: stored database "french.langdb" and files "english.langdb" and "french.langdb" add
    // "french" and remove "english"; names with no database file are untouched. The match is exact
    // and case-sensitive.
    for (const String& file : found) {
      const size_t dot = file.rfind('.');
      // A name with no dot is used whole as its stem.
      const String stem = dot == String::npos ? file : file.substr(0, dot);
      if (std::strcmp(file.c_str(), database.c_str()) == 0) open.insert(stem);
      else open.erase(stem);
    }
  }
  PrintEntries(open);
  PutOpenLocalizations(open);
}

namespace {
// Calls visit(number, sub-folder path) for each sub-folder of a directory,
// numbered from 1 in the order the directory lists them; stops when visit
// answers true.
template <class Visit>
bool ForEachSubfolder(FileSys_Directory* directory, Visit&& visit) {
  // The number counts every sub-folder listed, matching or not, so it is the folder's 1-based
  // place in the listing.
  int number = 0;
  for (String path = directory->FindFirstSubdirectory("*"); !path.empty();
       path = directory->FindNextSubdirectory("*")) {
    if (visit(++number, path)) {
      // The search is ended here only when it stops early; a full run ends when
      // FindNextSubdirectory returns an empty path.
      directory->EndSearch();
      return true;
    }
  }
  return false;
}
} // namespace

// The sync data folder is checked before the project folder, and a missing slot is skipped. The
// name needs its trailing backslash: with project "P:\Proj\", "Extra\" can match but "Extra"
// cannot.
bool SubProjectExists(String name) {
  FileSysBase* fs = FileSysBase::Get();
  if (!fs) return false;
  for (int slot : {FileSysBase::eSyncFsDataDirectory, FileSysBase::eProjectDirectory}) {
    FileSys_Directory* directory = fs->GetDirectory(slot);
    if (!directory) continue;
    const String wanted = directory->GetPath() + name;
    if (ForEachSubfolder(directory, [&](int, const String& path) { return SameFolderPath(path, wanted); })) return true;
  }
  return false;
}

// Only the project folder is searched, so a subproject that SubProjectExists finds only in the
// sync data folder is reported missing here.
void SelectSubProject(String name) {
  FileSysBase* fs = FileSysBase::Get();
  FileSys_Directory* project = fs ? fs->GetDirectory(FileSysBase::eProjectDirectory) : nullptr;
  if (!project) {
    ConsolePrint(0, "Failed to find subproject \"" + name + "\"\n");
    return;
  }
  const String wanted = project->GetPath() + name;
  // chosen stays 0 when nothing matches; otherwise it is the match's place, so the third
  // sub-folder listed gives 3.
  int chosen = 0;
  ForEachSubfolder(project, [&](int number, const String& path) {
    if (!SameFolderPath(path, wanted)) return false;
    chosen = number;
    return true;
  });
  if (chosen == 0) {
    ConsolePrint(0, "Failed to find subproject \"" + wanted + "\"\n");
  } else if (chosen > 15) {
    // Bits 0-3 of the reset code hold 1..15 only.
    ConsolePrint(0, "Warning, subproject \"" + wanted + "\" is number " + String(int32_t(chosen)) +
                        "; only the first 15 can be chosen.\n");
  } else {
    // Only places 1 to 15 reach here; a higher place warns and selects nothing.
    SetResetSubProject(uint32_t(chosen));
  }
}
