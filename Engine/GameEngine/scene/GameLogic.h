#pragma once
#include "core/String.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

class Agent;

// The game logic: one global property set ("runtime_game_logic.prop") of
// the keys the scripts and the rules test and change, whose parent the
// preference "Default Game Logic Properties" names. Nothing locks it; the
// cache keeps it because FindOrCreate marks its record non-purgeable.
// Main thread only.
class GameLogic {
public:
  // Start-up: the set found or created, its parent from the preference.
  static void Initialize();
  // Empties the game-logic handle.
  static void Shutdown();
  static Handle<PropertySet>* GetPropertySet();
  // Makes the set the only parent, unless it is already the parent or one
  // of its ancestors; any change starts the keys afresh.
  static void SetParentSet(const Handle<PropertySet>& parent);
  // Removes every parent, key and key callback of the game-logic set.
  static void Clear();
  // Points the game-logic handle at the agent's property set; null does
  // nothing.
  static void SetAgent(Agent* agent);
  // The preference's value, the key created empty when missing.
  static String GetDefaultSetName();
};

// The game-logic binding area: GameLogicSet, GameLogicSetAgent,
// GameLogicGet, GameLogicClear and GameLogicSetChangedCallback.
void RegisterGameLogicScriptFunctions();
