#pragma once
// The game language of the second-generation dialogs: the preference "Game
// Language", the fifteen known language names and the change handler that
// normalises the preference and opens the language's folder.
#include "core/String.h"

String GetGameLanguage();
// One of the fifteen language names, ignoring case.
bool IsKnownLanguageName(const String& name);
// A name with a language index (exact, lower case).
bool IsRegisteredLanguage(const String& name);
void OnGameLanguageChanged(const String& language);
// The enabled language folder under "Localized\\", else "english".
String GetLocalizedGameLanguage();
