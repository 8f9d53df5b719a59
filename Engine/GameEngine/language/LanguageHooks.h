#pragma once
// The language layer's calls into the subsystems above it: the
// localisation folders of the install layer and the dialog seams. Each slot is filled at
// start-up by its owner (tests fill fakes); an empty slot answers none,
// false or nothing.
#include "chore/acting/ActingCommand.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaTypes.h"
#include "resource/Handle.h"

#include <functional>

class Agent;
class AnimOrChore;
class ChoreAgentInst;
class ChoreResource;
class LanguageDB;
class PlaybackController;
class Animation;
class Chore;
class PhonemeTable;

struct LanguageHooks {
  // Install folders (filled by the engine's preference set-up): the folders
  // under "Localized\\" as language and other maps of name to enabled state;
  // adding or removing a name in "Open Localizations"; pruning the open
  // languages to the game language.
  std::function<void(Map<String, bool>& languages, Map<String, bool>& others)> listLocalizations;
  std::function<void(const String& name, bool enable)> setOpenLocalizationPref;
  std::function<void()> findLanguageDatabases;
  // Switching every folder under "Localized\\" off, then the named ones
  // on (the "Open Localizations" set applied at once).
  std::function<void(const Set<String>& names)> setLocalizationEnabled;

  // Dialogs (filled by the dialog work): the language database of a dialog
  // handle, loading the dialog when needed; the dialog whose language
  // database a database is; whether aliases are followed to the end of
  // their chain.
  std::function<LanguageDB*(const HandleBase& dialog)> dialogLanguageDB;
  std::function<HandleBase(LanguageDB* database)> dialogOfDatabase;
  std::function<bool()> allowEndlessAliasChains;
  // Acting commands (filled by the chore work): what a trimmed "{...}"
  // section of a silent line's text says, read as a command of the speaker
  // (ParseActingLineLength).
  std::function<ActingLineLength(const String& section, const String& speaker)> parseLineLength;

  // Dialog instances (filled by the dialog work): the branch-dialog
  // runtime's instance whose chore is being made (-1 when none), and
  // whether it knows the instance with an id, with that instance's
  // show-text flag.
  std::function<int32_t()> currentBranchInstanceID;
  std::function<bool(int32_t id, bool& showText)> branchInstanceShowsText;
  // The dialog runtime's instance whose chore is being made (-1 when none).
  std::function<int32_t()> currentDialogInstanceID;

  // Chores and acting (filled by the preference set-up), for a line on
  // its track: the chore agent's agent resource (the track of the chore
  // whose name is the agent's, carrying its control values); the start
  // times of the current track's blocks; the mumble animation of the
  // palette class of that name in the style guide of the chore agent's
  // actor binding (false when no style guide loads; the answer stays
  // empty when no class or group gives one); handing a line's lip-sync
  // animation to the LipSync2 on the agent's node (nothing without one).
  std::function<ChoreResource*(ChoreAgentInst& instance)> agentResource;
  std::function<void(ChoreAgentInst& instance, DCArray<float>& blockStarts)> trackBlockStarts;
  std::function<bool(ChoreAgentInst& instance, const String& paletteClass, AnimOrChore& mumble)> styleMumble;
  std::function<void(Agent& agent, PlaybackController& controller, const Handle<Animation>& animation)> lipSync2AddLine;
  // The name of the agent that plays an actor (the actor-to-agent map;
  // empty when none).
  std::function<String(const String& actor)> agentForActor;
  // A phoneme table's entry for a phoneme: an animation or a chore shows
  // it (filled by the lip-sync work).
  std::function<void(PhonemeTable& table, const Symbol& phoneme, const Handle<Animation>& animation)>
      phonemeSetAnimation;
  std::function<void(PhonemeTable& table, const Symbol& phoneme, const Handle<Chore>& chore)> phonemeSetChore;
};

LanguageHooks& GetLanguageHooks();
