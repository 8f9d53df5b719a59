/*
 * Each function only records its call through Record, with the database name appended for the
 * change callback; GetGameLangDB returns an empty handle.
 */
#include "core/StandInCalls.h"
#include "language/LanguageDatabase.h"

using standin::Record;

void OnGameLanguageDatabaseChanged(const String& name) {
  Record(std::string("OnGameLanguageDatabaseChanged ") + name.c_str());
}
HandleBase LanguageDatabase::GetGameLangDB() {
  Record("LanguageDatabase::GetGameLangDB");
  return {};
}
void LanguageDatabase::ReleaseGameLangDB() { Record("LanguageDatabase::ReleaseGameLangDB"); }
