#include "dialog/runtime/DlgManager.h"

#include "meta/propertyset/PropertySet.h"

Handle<PropertySet> DlgManager::GetStateProps() { return PropertySet::FindOrCreate(String("all_dlg_state.prop")); }
