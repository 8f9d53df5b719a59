#pragma once
// The language layer's calls into the subsystems above it: the
// localisation folders of the install layer and the dialog seams. Each slot is filled at
// start-up by its owner (tests fill fakes); an empty slot answers none,
// false or nothing.
#include "core/Map.h"
#include "core/String.h"
#include "meta/MetaTypes.h"
#include "resource/Handle.h"

#include <functional>

class LanguageDB;

struct LanguageHooks {
  // Install folders (filled by the engine's preference set-up): the folders
  // under "Localized\\" as language and other maps of name to enabled state;
  // adding or removing a name in "Open Localizations"; pruning the open
  // languages to the game language.
  std::function<void(Map<String, bool>& languages, Map<String, bool>& others)> listLocalizations;
  std::function<void(const String& name, bool enable)> setOpenLocalizationPref;
  std::function<void()> findLanguageDatabases;

  // Dialogs (filled by the dialog work): the language database of a dialog
  // handle, loading the dialog when needed; the dialog whose language
  // database a database is; whether aliases are followed to the end of
  // their chain.
  std::function<LanguageDB*(const HandleBase& dialog)> dialogLanguageDB;
  std::function<HandleBase(LanguageDB* database)> dialogOfDatabase;
  std::function<bool()> allowEndlessAliasChains;
  // Acting commands (filled by the chore work): true when a trimmed "{...}"
  // section of a silent line's text is a command with parameters, with its
  // "linelength" parameter as a number (0 when it has none).
  std::function<bool(const String& section, float& lineLength)> parseLineLength;
};

LanguageHooks& GetLanguageHooks();
