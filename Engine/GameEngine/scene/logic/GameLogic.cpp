/*
 * Keeps one global game-logic property set, reached through a global handle, with at most one
 * parent set. Initialize finds or creates the set by name, then reads a default set's name from
 * the preferences set and passes it to SetParentSet. SetParentSet and Clear act only while the
 * handle holds an object. SetAgent points the handle at an agent's own property set instead, so
 * later calls act on that set.
 */
#include "scene/GameLogic.h"

#include "meta/propertyset/GlobalPropertyHandles.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"

namespace {

const Symbol& DefaultSetKey() {
  static const Symbol sKey("Default Game Logic Properties");
  return sKey;
}

PropertySet* GameLogicSet() { return GetGameLogicHandle().GetObject(); }

} // namespace

void GameLogic::Initialize() {
  GetGameLogicHandle() = PropertySet::FindOrCreate(kGameLogicPropertyName);
  const String parentName = GetDefaultSetName();
  Handle<PropertySet> parent;
  if (!parentName.empty()) parent = Handle<PropertySet>(parentName);
  SetParentSet(parent);
}

void GameLogic::Shutdown() { GetGameLogicHandle().Clear(); }

Handle<PropertySet>* GameLogic::GetPropertySet() { return &GetGameLogicHandle(); }

void GameLogic::SetParentSet(const Handle<PropertySet>& parent) {
  PropertySet* set = GameLogicSet();
  if (!set) return;
  // A parent with no object info skips the loop check. Otherwise a parent that is the set itself,
  // or one HasParent already reports, leaves the set untouched. Any other parent first clears the
  // old parents and keys, so an empty handle just empties the set.
  if (parent.GetHandleObjectInfo() && (parent.GetObject() == set || set->HasParent(parent, true))) return;
  Clear();
  if (parent.GetObject()) set->AddParent(parent, false);
}

void GameLogic::Clear() {
  PropertySet* set = GameLogicSet();
  if (!set) return;
  set->ClearParents();
  set->ClearKeys(true);
}

void GameLogic::SetAgent(Agent* agent) {
  if (agent) GetGameLogicHandle() = agent->GetAgentProps();
}

String GameLogic::GetDefaultSetName() {
  const auto& record = ObjCacheMgr::Hooks().mPreferencesRecord;
  HandleObjectInfo* info = record ? record() : nullptr;
  Handle<PropertySet> preferences(info);
  PropertySet* set = preferences.GetObject();
  if (!set) return String();
  // Adds the key with an empty value when missing, so GetKeyValue always has a value to read. An
  // empty name makes Initialize set no parent.
  if (!set->ExistKey(DefaultSetKey(), true)) {
    const String empty;
    set->SetKeyValue(DefaultSetKey(), &empty, true);
  }
  String name;
  set->GetKeyValue(DefaultSetKey(), name, 1);
  return name;
}
