#pragma once
#include "resource/Handle.h"

// The engine object's preferences as the resource cache reaches them: the
// cache sits below the engine, so engine initialisation connects these (and
// shutdown clears them). The quick-save of the preference record writes the
// player's preference file through savePreferences.
struct PreferenceHooks {
  // The in-memory preference set's handle; null while there is none.
  HandleBase* (*getPreferences)() = nullptr;
  // Writes the player's preference file; true when written.
  bool (*savePreferences)(bool) = nullptr;
};

inline PreferenceHooks& PreferenceHooksSlot() {
  static constinit PreferenceHooks hooks;
  return hooks;
}
inline void SetPreferenceHooks(const PreferenceHooks& hooks) { PreferenceHooksSlot() = hooks; }
inline const PreferenceHooks& GetPreferenceHooks() { return PreferenceHooksSlot(); }
