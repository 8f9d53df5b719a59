#pragma once
// The first-generation language database. So far the pending type the
// registration names and a stand-in (LanguageDatabaseStandIn.cpp) that
// records its calls. The game language is language/GameLanguage.h.
#include "core/String.h"
#include "language/GameLanguage.h"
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

void OnGameLanguageDatabaseChanged(const String& name);
