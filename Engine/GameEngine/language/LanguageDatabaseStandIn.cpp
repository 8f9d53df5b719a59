#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "core/StandInCalls.h"
#include "language/LanguageDatabase.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"

#include <strings.h>

using standin::Record;

String GetGameLanguage() {
  String language;
  if (PropertySet* prefs = GameEngine::GetPreferenceSet()) prefs->GetKeyValue<String>(kKeyGameLanguage, language, 1);
  return language;
}
bool IsKnownLanguageName(const String& name) {
  static const char* const kNames[] = {"english", "french", "italian", "german", "spanish"};
  for (const char* known : kNames)
    if (strcasecmp(name.c_str(), known) == 0) return true;
  return false;
}
bool IsRegisteredLanguage(const String& name) { return IsKnownLanguageName(name); }
void OnGameLanguageChanged(const String& language) { Record(std::string("OnGameLanguageChanged ") + language.c_str()); }
void OnGameLanguageDatabaseChanged(const String& name) {
  Record(std::string("OnGameLanguageDatabaseChanged ") + name.c_str());
}
HandleBase LanguageDatabase::GetGameLangDB() {
  Record("LanguageDatabase::GetGameLangDB");
  return {};
}
void LanguageDatabase::ReleaseGameLangDB() { Record("LanguageDatabase::ReleaseGameLangDB"); }
