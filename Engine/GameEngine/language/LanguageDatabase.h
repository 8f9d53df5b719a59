#pragma once
// Language databases and the game language. So far the pending type the
// registration names and a stand-in (LanguageDatabaseStandIn.cpp): the game
// language is the preference's, the known languages are the five of the
// language table's first entries, and the rest records its calls.
#include "core/String.h"
#include "meta/PendingType.h"
#include "resource/Handle.h"

class LanguageDatabase {
public:
  ENGINE_PENDING_META_TYPE("class LanguageDatabase");
  // The game language database's handle (none while no database is
  // loaded).
  static HandleBase GetGameLangDB();
  static void ReleaseGameLangDB();
};
// The language database type's file extension.
constexpr const char* kLanguageDatabaseExtension = "langdb";

String GetGameLanguage();
bool IsKnownLanguageName(const String& name);
bool IsRegisteredLanguage(const String& name);
void OnGameLanguageChanged(const String& language);
void OnGameLanguageDatabaseChanged(const String& name);
