#include "app/GameEngine.h"

#include "app/EngineKeys.h"
#include "meta/propertyset/PropertySet.h"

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

namespace {

float GameEnginePrefFloat(Symbol key, float fallback) {
  float value = fallback;
  if (PropertySet* prefs = GameEngine::GetPreferenceSet()) prefs->GetKeyValue<float>(key, value, 1);
  return value;
}

} // namespace

// The timed text (dialog layer) reads these at each line.
float GetTimedTextMinSeconds() { return GameEnginePrefFloat(kKeyTimedTextMinSeconds, 1.0f); }
float GetTimedTextSecondsPerLetter() { return GameEnginePrefFloat(kKeyTimedTextSecondsPerLetter, 0.075f); }
