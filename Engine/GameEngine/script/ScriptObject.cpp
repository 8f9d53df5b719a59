/*
 * Links engine objects, symbols and script threads to Lua tables through ScriptObject records. A
 * map from object address to record lets GetScriptObject reuse the record already made for an
 * address, and SetObject keeps that map and the attach and detach meta operations in step. Each
 * record's list bits in mFlags name one of three lists (main, thread, collected), chosen from its
 * kind and garbage-collected flag. CreateTable builds a table holding, at the script object key, a
 * userdata that points back at the record, with both anchored by refs in the globals table.
 * MakeGarbageCollected drops those anchors so Lua decides the record's lifetime, and
 * CollectScriptObject deletes the record a collected userdata still points to.
 */
#include "script/ScriptObject.h"

#include "animation/controller/PlaybackController.h"
#include "core/Map.h"
#include "meta/MetaOperation.h"
#include "meta/MetaTypes.h"
#include "resource/HandleObjectInfo.h"
#include "scene/agent/Agent.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <vector>

namespace {

using ObjectMap = Map<const void*, ScriptObject*>;

// Records made garbage collected leave this map, so a later GetScriptObject for the same address
// creates a new record.
ObjectMap& EngineObjects() {
  static ObjectMap sMap;
  return sMap;
}

// Forgets the address only when it names this record: a collected record's
// address may belong to a newer held record by now.
void ForgetAddress(const void* object, const ScriptObject* record) {
  ObjectMap& map = EngineObjects();
  auto it = map.find(object);
  if (it != map.end() && it->second == record) map.erase(it);
}

// Descriptions are compared by pointer, so only the Agent description itself matches, and null
// gives false.
bool IsAgent(const MetaClassDescription* description) {
  return description && description == GetMetaClassDescription<Agent>();
}

// RegisterStandIn keeps one entry per type, and SetObject copies the value type and resolver from
// the entry whose mpType equals the object's description.
struct StandIn {
  MetaClassDescription* mpType;
  MetaClassDescription* mpValueType;
  ScriptObject::StandInResolver mpResolve;
};
std::vector<StandIn>& StandIns() {
  static std::vector<StandIn> sStandIns;
  return sStandIns;
}

// Pushes the value that luaL_ref stored under ref in the globals table, after making room for one
// stack slot.
void PushRef(lua_State* L, int ref) {
  lua_checkstack(L, 1);
  lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
}

} // namespace

// Anything other than a full userdata gives null; otherwise FromBlock receives the block together
// with its size from lua_objlen.
ScriptObjectUserdata* ScriptObjectUserdata::At(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
  return FromBlock(lua_touserdata(L, index), lua_objlen(L, index));
}

Pool& ScriptObject::GetPool() { return DeclareClassPool<ScriptObject>("ScriptObject", 8192, 2048); }

ScriptObject::List& ScriptObject::MainList() {
  static List sList;
  return sList;
}
ScriptObject::List& ScriptObject::ThreadList() {
  static List sList;
  return sList;
}
ScriptObject::List& ScriptObject::CollectedList() {
  static List sList;
  return sList;
}

ScriptObject* ScriptObject::FindForObject(const void* object) {
  if (!object) return nullptr;
  ScriptObject* const* record = EngineObjects().FindValue(object);
  return record ? *record : nullptr;
}

ScriptObject::ScriptObject() { MainList().PushBack(this); }

// The record leaves its list first. Then it releases any thread ref, detaches its object, unhooks
// its table and makes its userdata forget it.
ScriptObject::~ScriptObject() {
  RemoveFromList();
  lua_State* L = ScriptManager::GetState();
  if (mKind == eKind_Thread && miThreadRef != -1) {
    if (L) luaL_unref(L, LUA_GLOBALSINDEX, miThreadRef);
    miThreadRef = -1;
  }
  // Passing null detaches the old object and drops its map entry. The kind is already Object, so
  // no list change happens here.
  if (mKind == eKind_Object) SetObject(nullptr, nullptr);
  if (miTableRef != -1 && L) {
    // Scripts may still hold the table: it survives without a record.
    PushRef(L, miTableRef);
    lua_checkstack(L, 2);
    ScriptManager::PushScriptObjectKey(L);
    lua_pushnil(L);
    // rawset bypasses any metatable on the table (Symbol or PropertySet), so the key itself is
    // removed.
    lua_rawset(L, -3);
    lua_pop(L, 1);
    luaL_unref(L, LUA_GLOBALSINDEX, miTableRef);
  }
  miTableRef = -1;
  // With forget set, the userdata's mpObject becomes null, so a later CollectScriptObject on it
  // finds no record to delete.
  ReleaseUserdata(true);
  // The waits are cancelled before a thread dies (which parks or deletes
  // its handler); whatever is left is only let go here.
  mpSleepHandler = nullptr;
  mpWaitController = nullptr;
  mhOwnerProps.Clear();
}

// With forget false, the userdata keeps pointing at the record and only its anchor is dropped,
// leaving Lua free to collect it once scripts no longer reach it.
void ScriptObject::ReleaseUserdata(bool forget) {
  lua_State* L = ScriptManager::GetState();
  // Without a state its userdata went with the state.
  if (L && mpUserdata && forget) mpUserdata->mpObject = nullptr;
  if (L && miUserdataRef != -1) luaL_unref(L, LUA_GLOBALSINDEX, miUserdataRef);
  miUserdataRef = -1;
  if (forget) mpUserdata = nullptr;
}

// At most one list bit is expected; they are checked main, collected, thread, and all are cleared
// afterwards.
void ScriptObject::RemoveFromList() {
  if (mFlags & kInMainList) MainList().Remove(this);
  else if (mFlags & kInCollectedList) CollectedList().Remove(this);
  else if (mFlags & kInThreadList) ThreadList().Remove(this);
  mFlags &= ~kListBits;
}

// The collected flag overrides the kind. Otherwise an Object goes to the main list and a Thread to
// the thread list, while other kinds, such as Symbol, stay in whatever list they were in.
void ScriptObject::UpdateList() {
  if (mFlags & kGarbageCollected) {
    if (!(mFlags & kInCollectedList)) {
      RemoveFromList();
      CollectedList().PushBack(this);
      mFlags |= kInCollectedList;
    }
    return;
  }
  if (mKind == eKind_Object && !(mFlags & kInMainList)) {
    RemoveFromList();
    MainList().PushBack(this);
    mFlags |= kInMainList;
  } else if (mKind == eKind_Thread && !(mFlags & kInThreadList)) {
    RemoveFromList();
    ThreadList().PushBack(this);
    mFlags |= kInThreadList;
  }
}

void ScriptObject::SetKind(int32_t kind) {
  if (kind == mKind) return;
  mKind = kind;
  UpdateList();
}

void ScriptObject::SetObject(void* object, MetaClassDescription* description) {
  if (void* old = mpObject) {
    MetaClassDescription* oldDescription = mpObjectDescription;
    lua_State* L = ScriptManager::GetState();
    // Removes the "mProps" entry that CreateTable put in an agent's table, so the table stops
    // reaching the old agent's props.
    if (IsAgent(oldDescription) && miTableRef != -1 && L) {
      PushRef(L, miTableRef);
      lua_checkstack(L, 2);
      lua_pushstring(L, "mProps");
      lua_pushnil(L);
      lua_rawset(L, -3);
      lua_pop(L, 1);
    }
    mpObject = nullptr;
    // The entry is removed only if it still names this record.
    ForgetAddress(old, this);
    // May free the object (a resource's record): nothing of it is touched
    // afterwards.
    if (oldDescription) PerformMetaOperation(old, oldDescription, nullptr, eMetaOperation_DetachScriptObject, nullptr);
  }
  if (mKind != eKind_Object) {
    mKind = eKind_Object;
    UpdateList();
  }
  mpObject = object;
  mpObjectDescription = description;
  mpStandInValueType = nullptr;
  mpResolveStandIn = nullptr;
  // A null description matches an entry registered for a null type; with no match both fields stay
  // null.
  for (const StandIn& standIn : StandIns()) {
    if (standIn.mpType != description) continue;
    mpStandInValueType = standIn.mpValueType;
    mpResolveStandIn = standIn.mpResolve;
  }
  // A null object leaves the record empty: no attach and no map entry.
  if (!object) return;
  if (description) PerformMetaOperation(object, description, nullptr, eMetaOperation_AttachScriptObject, nullptr);
  EngineObjects().Set(object, this);
}

void ScriptObject::SetSymbol(Symbol symbol) {
  SetKind(eKind_Symbol);
  mSymbol = symbol;
  lua_State* L = ScriptManager::GetState();
  // keepHeld is true, so pushing the table never makes a symbol garbage collected; the table only
  // gets the Symbol metatable and is popped.
  if (!L || !PushTable(L, true)) return;
  ScriptManager::PushMetatable(L, eScriptMetatable_Symbol);
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
}

void ScriptObject::CreateTable() {
  lua_State* L = ScriptManager::GetState();
  if (!L) return;
  if (miTableRef != -1) {
    luaL_unref(L, LUA_GLOBALSINDEX, miTableRef);
    miTableRef = -1;
  }
  // The older table's userdata forgets the record, unless the collector
  // owns it (its "__gc" is what deletes a collected record).
  if (!IsGarbageCollected()) ReleaseUserdata(true);
  // The stack grows to at most table, key, userdata and its copy, or table plus "mProps" and a
  // pushed handle table.
  lua_checkstack(L, 10);
  lua_createtable(L, 0, 2);
  ScriptManager::PushScriptObjectKey(L);
  auto* userdata = static_cast<ScriptObjectUserdata*>(lua_newuserdata(L, sizeof(ScriptObjectUserdata)));
  userdata->mTag = ScriptObjectUserdata::kTag;
  userdata->mpObject = this;
  // The copy goes to luaL_ref, which anchors the userdata so it survives scripts replacing it in
  // the table. The original is stored by rawset, which leaves only the table on the stack.
  lua_pushvalue(L, -1);
  const int anchor = luaL_ref(L, LUA_GLOBALSINDEX);
  mpUserdata = userdata;
  miUserdataRef = anchor;
  lua_rawset(L, -3);
  if (mKind == eKind_Object && mpObject) {
    if (IsAgent(mpObjectDescription)) {
      lua_pushstring(L, "mProps");
      // If PushHandle pushed nothing, only the "mProps" string is left, and it is popped.
      if (ScriptManager::PushHandle(L, static_cast<Agent*>(mpObject)->GetAgentProps())) lua_rawset(L, -3);
      else lua_pop(L, 1);
    } else if (mpObjectDescription == GetMetaClassDescription<HandleObjectInfo>() &&
               static_cast<HandleObjectInfo*>(mpObject)->GetTypeDescription() ==
                   GetMetaClassDescription<PropertySet>()) {
      ScriptManager::PushMetatable(L, eScriptMetatable_PropertySet);
      lua_setmetatable(L, -2);
    }
  }
  // Pops the table into the globals table, leaving the stack as it was on entry.
  miTableRef = luaL_ref(L, LUA_GLOBALSINDEX);
}

// Builds the table lazily on the main state and moves it to L. The result is L's stack top, which
// is the index of the pushed table, or 0 without a main state. Unless keepHeld is set, an object
// whose type carries MetaFlag_GarbageCollectedScriptObject becomes garbage collected on this push.
int ScriptObject::PushTable(lua_State* L, bool keepHeld) {
  lua_State* main = ScriptManager::GetState();
  if (!main) return 0;
  if (miTableRef == -1) CreateTable();
  PushRef(main, miTableRef);
  ScriptManager::MoveValues(main, L, 1);
  if (!keepHeld && mKind == eKind_Object && mpObject && mpObjectDescription &&
      (mpObjectDescription->mFlags & MetaFlag_GarbageCollectedScriptObject))
    MakeGarbageCollected();
  return lua_gettop(L);
}

// The userdata gets its collecting metatable before the anchors are dropped. Calling this again
// only refiles the record in its list.
void ScriptObject::MakeGarbageCollected() {
  lua_State* L = ScriptManager::GetState();
  if (!L) return;
  if (IsGarbageCollected()) {
    UpdateList();
    return;
  }
  if (mpUserdata && miUserdataRef != -1) {
    // The userdata is fetched by its anchor, not from the table: scripts
    // may have put something else there.
    PushRef(L, miUserdataRef);
    ScriptManager::PushMetatable(L, eScriptMetatable_GarbageCollectedScriptObject);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
  }
  mFlags |= kGarbageCollected;
  // Forgetting the address stops later lookups from reaching a record that Lua may delete at any
  // time.
  if (mKind == eKind_Object && mpObject) ForgetAddress(mpObject, this);
  UpdateList();
  if (miTableRef != -1) {
    luaL_unref(L, LUA_GLOBALSINDEX, miTableRef);
    miTableRef = -1;
  }
  // The userdata now lives as long as scripts reach it; its "__gc" deletes
  // the record, so it stays valid for as long as the record needs it.
  ReleaseUserdata(false);
}

// Registering a type again replaces its entry. Records already attached keep their old values
// until their next SetObject.
void ScriptObject::RegisterStandIn(MetaClassDescription* standInType, MetaClassDescription* valueType,
                                   StandInResolver resolve) {
  for (StandIn& standIn : StandIns()) {
    if (standIn.mpType != standInType) continue;
    standIn = StandIn{standInType, valueType, resolve};
    return;
  }
  StandIns().push_back(StandIn{standInType, valueType, resolve});
}

// Thread flags are tested in the order dead, executing, sleeping, and a thread with none of them
// gives an empty name. For example, a handle to a PropertySet yields "Handle<" followed by
// PropertySet's type name and ">".
String ScriptObject::GetTypeName() const {
  switch (mKind) {
    case eKind_Thread:
      if (mThreadFlags & kThreadDead) return "Dead Thread";
      if (mThreadFlags & kThreadExecuting) return "Executing Thread";
      if (mThreadFlags & kThreadSleeping) return "Sleeping Thread";
      return String();
    case eKind_Symbol: return "Symbol";
    default: break;
  }
  if (!mpObjectDescription) return String();
  if (mpObjectDescription == GetMetaClassDescription<HandleObjectInfo>() && mpObject) {
    MetaClassDescription* type = static_cast<HandleObjectInfo*>(mpObject)->GetTypeDescription();
    return "Handle<" + (type ? type->GetTypeName() : String()) + ">";
  }
  return GetObjectDescription()->GetTypeName();
}

// ---------------------------------------------------------------- the host's object functions

Ptr<ScriptObject> ScriptManager::FindScriptObject(const void* object) {
  return Ptr<ScriptObject>(ScriptObject::FindForObject(object));
}

// Reuses the record already mapped to the address. A null object with no record gives an empty
// Ptr.
Ptr<ScriptObject> ScriptManager::GetScriptObject(void* object, MetaClassDescription* description) {
  if (ScriptObject* found = ScriptObject::FindForObject(object)) return Ptr<ScriptObject>(found);
  if (!object) return {};
  return CreateScriptObject(object, description);
}

// Creates a new record without checking for one that already exists for the address.
Ptr<ScriptObject> ScriptManager::CreateScriptObject(void* object, MetaClassDescription* description) {
  Ptr<ScriptObject> record(new ScriptObject());
  record->SetObject(object, description);
  return record;
}

Ptr<ScriptObject> ScriptManager::GetAgentPtrScriptObject(const Ptr<Agent>& agent) {
  return GetAgentScriptObject(agent.Get());
}

Ptr<ScriptObject> ScriptManager::GetAgentScriptObject(Agent* agent) {
  return GetScriptObject(agent, GetMetaClassDescription<Agent>());
}

// Handles are looked up by their HandleObjectInfo address, so handles sharing one info share its
// mapped record; a handle with no info gives an empty Ptr.
Ptr<ScriptObject> ScriptManager::GetScriptObjectForHandle(const HandleBase& handle) {
  HandleObjectInfo* info = handle.GetHandleObjectInfo();
  if (!info) return {};
  return GetScriptObject(info, GetMetaClassDescription<HandleObjectInfo>());
}

// Returns 0 when there is no record, or when PushTable finds no main state.
int ScriptManager::PushHandle(lua_State* L, const HandleBase& handle) {
  Ptr<ScriptObject> record = GetScriptObjectForHandle(handle);
  return record ? record->PushTable(L) : 0;
}

bool ScriptManager::IsScriptObjectTable(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TTABLE) return false;
  lua_checkstack(L, 2);
  PushScriptObjectKey(L);
  lua_gettable(L, index);
  const int type = lua_type(L, -1);
  lua_pop(L, 1);
  return type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA;
}

// The message is printed only while a current thread exists; otherwise the mismatch is silent.
void ScriptManager::ReportWrongObjectType() {
  if (GetCurrentThread()) PrintError(": ScriptObject is not of requested type.\n");
}

// Expects the userdata on top of the stack and always pops it. A record it still points to is
// flagged as being finalised rather than collected, then deleted.
int ScriptManager::CollectScriptObject(lua_State* L) {
  if (ScriptObjectUserdata* userdata = ScriptObjectUserdata::At(L, -1))
    if (ScriptObject* record = userdata->mpObject) {
      record->mFlags = (record->mFlags & ~ScriptObject::kGarbageCollected) | ScriptObject::kBeingFinalised;
      delete record;
    }
  lua_pop(L, 1);
  return 0;
}
