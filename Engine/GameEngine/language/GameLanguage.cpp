/*
 * Reads the "Game Language" preference and tells known language names from LocalizeInfo's numbered
 * table. On a change, it lower-cases the wanted name, defaults it to english, and in a pack may
 * swap in a language that has databases. It then writes the preference only when it differs,
 * enables the Localized folder when that folder exists, and asks the hooks to find databases. The
 * hooks live in one function-local struct, and each is called only when it is set.
 */
#include "language/GameLanguage.h"

#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "app/Platform.h"
#include "core/ConsoleHook.h"
#include "language/LanguageDB.h"
#include "language/LanguageHooks.h"
#include "language/LocalizeInfo.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"

#include <cstring>
#include <strings.h>

namespace {

const char kDefaultLanguage[] = "english";

bool EndsWith(const String& text, const String& ending) {
  return text.size() >= ending.size() &&
         std::memcmp(text.c_str() + text.size() - ending.size(), ending.c_str(), ending.size()) == 0;
}

// In a pack a language without databases would show no text: fall back to
// the first database file that names a known language after its last "_"
// ("intro_german.landb"), or by its whole name when it has none
// ("german.landb").
String EnsureDatabasesInPack(const String& language) {
  // An empty base name gives the ending that every database of this language shares.
  const String ending = LanguageDB::MakeLocalizedName(String(), language);
  FileNameSet names;
  if (FileSysBase* fs = FileSysBase::Get()) fs->CollectResourceNamesByExtension(names, "landb");
  String fallback;
  // Each name is copied by value, so lower-casing it leaves the set unchanged.
  for (String name : names) {
    name.ToLower();
    // This check comes before the fallback skip, so an exact database keeps the wanted language
    // even after a fallback was found.
    if (EndsWith(name, ending)) return language;
    // Only the first usable fallback is kept, while the loop goes on looking for an exact match.
    if (!fallback.empty()) continue;
    const size_t underscore = name.rfind('_');
    // "intro_german.landb" becomes "german.landb", and the dot cut below leaves "german".
    String candidate = underscore == String::npos ? name : name.substr(underscore + 1);
    const size_t dot = candidate.rfind('.');
    if (dot != String::npos) candidate = candidate.substr(0, dot);
    if (IsKnownLanguageName(candidate)) fallback = candidate;
  }
  return fallback.empty() ? String(kDefaultLanguage) : fallback;
}

} // namespace

String GetGameLanguage() {
  String language;
  // With no preference set, the result stays empty.
  if (PropertySet* prefs = GameEngine::GetPreferenceSet()) prefs->GetKeyValue<String>(kKeyGameLanguage, language, 1);
  return language;
}

bool IsKnownLanguageName(const String& name) {
  // The registered languages, matched without regard to case.
  for (int index = 1; !LocalizeInfo::GetLanguageName(index).empty(); ++index)
    if (strcasecmp(name.c_str(), LocalizeInfo::GetLanguageName(index).c_str()) == 0) return true;
  return false;
}

// Index 0 means the name is not in the table.
bool IsRegisteredLanguage(const String& name) { return LocalizeInfo::GetLanguageIndex(name) != 0; }

void OnGameLanguageChanged(const String& wanted) {
  String language = wanted;
  language.ToLower();
  if (language.empty()) language = kDefaultLanguage;
  Platform* platform = GetPlatform();
  if (platform && platform->IsRunningFromPack()) language = EnsureDatabasesInPack(language);

  if (PropertySet* prefs = GameEngine::GetPreferenceSet()) {
    String current;
    prefs->GetKeyValue<String>(kKeyGameLanguage, current, 1);
    // Writing only on a difference avoids a needless preference update when the value already
    // matches.
    if (current.size() != language.size() || std::memcmp(current.c_str(), language.c_str(), language.size()) != 0)
      prefs->SetKeyValue<String>(kKeyGameLanguage, &language, true);
  }

  if (FileSysBase* fs = FileSysBase::Get()) {
    // The folder path is built with backslashes, under the game data directory.
    const String folder = fs->GetDirectoryPath(FileSysBase::eGameDataDirectory) + "Localized\\" + language + "\\";
    if (fs->FindDirectory(folder)) {
      ConsoleHookPrint(0, nullptr, (String("Enabled Localized directory ") + folder + "\n").c_str());
      if (const auto& open = GetLanguageHooks().setOpenLocalizationPref) open(language, true);
    }
  }
  // Called whether or not the folder was found.
  if (const auto& find = GetLanguageHooks().findLanguageDatabases) find();
}

String GetLocalizedGameLanguage() {
  Map<String, bool> languages, others;
  if (const auto& list = GetLanguageHooks().listLocalizations) list(languages, others);
  // Returns the first enabled entry in the map's order; with none enabled, english.
  for (const auto& [name, enabled] : languages)
    if (enabled) return name;
  return String(kDefaultLanguage);
}

LanguageHooks& GetLanguageHooks() {
  static LanguageHooks hooks;
  return hooks;
}
