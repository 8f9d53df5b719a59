/*
 * Stores the scaled frame buffer switch and factor and the dialog debugging flag as file-local
 * values behind plain getters and setters, and builds the branch dialogs' default property sets.
 * Each set is a new PropertySet added to the object cache under its name, and its cache record is
 * marked purgeable.
 */
#include "app/DialogPreferences.h"

#include "app/EngineKeys.h"
#include "core/DCArray.h"
#include "core/Long32.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/ObjCacheMgr.h"

namespace {

// These are constinit, so they hold their start values before any dynamic initialisation and can
// be read at any stage of start-up.
constinit bool sScaledFrameBufferEnabled = false;
constinit float sScaledFrameBufferFactor = 1.0f;
constinit bool sDialogDebuggingMode = false;

void AddDefaultSet(ObjCacheMgr& cache, const String& name, PropertySet* set) {
  HandleObjectInfo* record = cache.AddCachedObject(name, set);
  record->SetPurgeable(true);
}

} // namespace

bool IsScaledFrameBufferEnabled() { return sScaledFrameBufferEnabled; }
float GetScaledFrameBufferFactor() { return sScaledFrameBufferFactor; }
void OnScaledFrameBufferEnabledChanged(bool enabled) { sScaledFrameBufferEnabled = enabled; }
void OnScaledFrameBufferFactorChanged(float factor) { sScaledFrameBufferFactor = factor; }

bool IsDialogDebuggingMode() { return sDialogDebuggingMode; }
void SetDialogDebuggingMode(bool on) { sDialogDebuggingMode = on; }

void CreateDefaultDialogPropertySets() {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return;
  AddDefaultSet(*cache, DefaultDialogDialogProps(), new PropertySet());
  AddDefaultSet(*cache, DefaultDialogBranchProps(), new PropertySet());
  auto* item = new PropertySet();
  // Only the item set gets defaults: visible true, current exchange 0, visited false, and an empty
  // list of used exchange ids.
  const bool visible = true, visited = false;
  const int currentExchange = 0;
  const DCArray<ULong32> usedExchanges;
  item->SetKeyValue(Symbol(DialogItemVisibleKey()), &visible, true);
  item->SetKeyValue(Symbol(DialogItemCurrentExchangeIndexKey()), &currentExchange, true);
  item->SetKeyValue(Symbol(DialogItemVisitedKey()), &visited, true);
  item->SetKeyValue(Symbol(DialogItemUsedExchangeIDsKey()), &usedExchanges, true);
  AddDefaultSet(*cache, DefaultDialogItemProps(), item);
  AddDefaultSet(*cache, DefaultDialogExchangeProps(), new PropertySet());
  AddDefaultSet(*cache, DefaultDialogLineProps(), new PropertySet());
}
