#pragma once
// The language layer's calls into the subsystems above it (so far the
// localisation folders of the install layer). Each slot is filled at
// start-up by its owner (tests fill fakes); an empty slot answers none,
// false or nothing.
#include "core/Map.h"
#include "core/String.h"
#include "meta/MetaTypes.h"

#include <functional>

struct LanguageHooks {
  // Install folders (filled by the engine's preference set-up): the folders
  // under "Localized\\" as language and other maps of name to enabled state;
  // adding or removing a name in "Open Localizations"; pruning the open
  // languages to the game language.
  std::function<void(Map<String, bool>& languages, Map<String, bool>& others)> listLocalizations;
  std::function<void(const String& name, bool enable)> setOpenLocalizationPref;
  std::function<void()> findLanguageDatabases;
};

LanguageHooks& GetLanguageHooks();
