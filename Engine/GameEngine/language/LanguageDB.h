#pragma once
// The second-generation language database. So far its naming rule, which
// the game language and the dialogs share.
#include "core/String.h"

class LanguageDB {
public:
  // The base name without its extension, "_", the language, ".landb", all
  // lower case: Intro.dlog and English give intro_english.landb.
  static String MakeLocalizedName(const String& baseName, const String& language);
};
