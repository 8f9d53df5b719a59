#include "app/LocalDatabasePreference.h"

#include "app/GameEngine.h"

// Starts false, so a missing preference set or key leaves it false.
bool GetSQLUseOnlyLocalDatabase() {
  bool value = false;
  if (PropertySet* prefs = GameEngine::GetPreferenceSet())
    prefs->GetKeyValue<bool>(Symbol("SQL Use Only Local Database"), value, 1);
  return value;
}
