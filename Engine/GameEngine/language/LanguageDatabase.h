#pragma once
// The first-generation language database ("<language>.langdb"): the lines
// of one language keyed by id. One of them at a time is the game language
// database, chosen by the preference "Game Language Database"; every
// "<id>.langres" handle resolves through it. The game language of the
// second generation is language/GameLanguage.h.
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "language/GameLanguage.h"
#include "language/LanguageResource.h"
#include "meta/MetaTypes.h"
#include "resource/Handle.h"

#include <cstdint>

class LanguageDatabase {
public:
  static constexpr char kMetaTypeName[] = "class LanguageDatabase";
  static void InitMetaClassDescription(MetaClassDescription& description);

  LanguageDatabase() = default;
  LanguageDatabase(const LanguageDatabase& other) = default;
  LanguageDatabase& operator=(const LanguageDatabase&) = delete;
  // Lines that a cache record serves detach it as they go.
  ~LanguageDatabase() = default;

  // A copy of the game database's handle (empty while none is chosen).
  static Handle<LanguageDatabase> GetGameLangDB();

  LanguageResource* FindLanguageResource(int32_t id);
  // The first line, by id, whose stored animation or voice name is the
  // text exactly, or whose id is the text's leading number (not 0).
  LanguageResource* FindLanguageResourceByFile(const String& text);
  // Lines are not added at run time: always null.
  LanguageResource* CreateLanguageResource(int32_t id);

  Map<int, LanguageResource> mLanguageResources;
  // The meta stream the database was last read from or written to.
  String mName;
};

// The key callback of "Game Language Database": makes the named database
// the game database (loaded and kept, its language an open localisation,
// the character locale set, the language passed on).
void OnGameLanguageDatabaseChanged(const String& name);
// Gives the game database up (its open localisation disabled, its record
// purgeable) and empties the handle.
void ReleaseGameLanguageDatabase();
