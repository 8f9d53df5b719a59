#pragma once
#include "core/UID.h"
#include "resource/Handle.h"

class PropertySet;

// The node-graph dialog manager and the dialog system's version. So far the
// manager's lifecycle is a stand-in (DlgManagerStandIn.cpp) that records its
// calls; no manager is made yet, so GetManager answers null.
class DlgManager : public UID::Generator {
public:
  static void Initialize();
  static void Shutdown();
  // Ends every dialog instance and clears the exchange chore agent remap.
  static void Reset();

  // The one manager, or null when dialog system 2 is not running.
  static DlgManager* GetManager() { return spManager; }
  // The global dialog state set "all_dlg_state.prop", made empty and
  // registered when the cache has none.
  static Handle<PropertySet> GetStateProps();

private:
  static inline DlgManager* spManager = nullptr;
};

bool IsDialogSystemVersion2();
void ResetDialogSystemVersionCache();
void EnableDialogSystem2(bool on);
void ReleaseDialogLogicSet();
