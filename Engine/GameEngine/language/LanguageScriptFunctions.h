#pragma once
// The localisation layer's binding areas: "subtitle" (the playing lines'
// subtitles, their callbacks and display agents), "localization" (the
// switched-on localisation folders), "language" (the game language and
// the lines of both generations) and "dictionary" (the word list).
#include "core/String.h"

#include <cstdint>

struct lua_State;

void RegisterSubtitleScriptFunctions();
void RegisterLocalizationScriptFunctions();
void RegisterLanguageScriptFunctions();
void RegisterDictionaryScriptFunctions();

// A script-given dictionary name as a path below the folder the process
// started in, resolved in any letter case; false for a name that does not
// stay in that folder (StaysInFolder), one with a ':', or one that names no
// file there.
bool ResolveDictionaryPath(const String& name, String& linuxPath);

// The preference "Strip director's comments" (true when it cannot be read).
bool StripDirectorsCommentsPreference();
// A second-generation line by id across the loaded databases (aliases
// followed): its prefix and text for the answering database's current key,
// best match. False, with the outputs untouched, when no database holds it.
bool FindSecondGenerationLine(uint32_t id, String* prefix, String* text);
// The same line's text where the database keeps it; null when no database
// holds the line.
const String* FindSecondGenerationText(uint32_t id);
