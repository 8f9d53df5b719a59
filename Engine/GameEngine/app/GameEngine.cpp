#include "app/GameEngine.h"

// The engine object's preference accessors sit with its header in app, so
// targets below the lifecycle (the localisation's game language) can read
// the preferences.
PropertySet* GameEngine::GetPreferenceSet() {
  GameEngine* engine = Get();
  return engine ? engine->mhPreferences.GetObject() : nullptr;
}

Handle<PropertySet>* GameEngine::GetPreferences() {
  GameEngine* engine = Get();
  return engine ? &engine->mhPreferences : nullptr;
}
