// Script functions held by the engine as callbacks, and the shutdown
// callback.
#include "script/LUAFunction.h"

#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

namespace {

// Each LUAFunction joins this list in its constructor and leaves it in its destructor; as a
// function-local static it is built on first use, so a static LUAFunction such as the shutdown
// callback can join it safely.
LinkedList<LUAFunction, 0>& AllFunctions() {
  static LinkedList<LUAFunction, 0> sList;
  return sList;
}

// The reference is reset to -1 even when there is no main state to release it from, so no
// reference is ever released twice.
void Unreference(int& ref) {
  if (ref != -1)
    if (lua_State* L = ScriptManager::GetState()) luaL_unref(L, LUA_GLOBALSINDEX, ref);
  ref = -1;
}

} // namespace

Pool& LUAFunction::GetPool() { return DeclareClassPool<LUAFunction>("LUAFunction", 512, 32); }
Pool& LUAPropertyKeyCallback::GetPool() {
  return DeclareClassPool<LUAPropertyKeyCallback>("LUAPropertyKeyCallback", 1024, 1024);
}

LUAFunction::LUAFunction() {
  mCallMode = kCallMode;
  AllFunctions().PushBack(this);
}

LUAFunction::LUAFunction(const String& name) : LUAFunction() { SetByName(name); }

// With no main state the value is left on the stack; otherwise a copy is referenced and the
// original is removed from its slot.
LUAFunction::LUAFunction(int mainStackIndex) : LUAFunction() {
  lua_State* L = ScriptManager::GetState();
  if (!L) return;
  SetFromStack(L, mainStackIndex);
  lua_remove(L, mainStackIndex);
}

LUAFunction::~LUAFunction() {
  AllFunctions().Remove(this);
  // A reference left here (an owner deleting a bound callback) goes too, so
  // the globals table does not keep the function for the state's life.
  Unreference(miLuaRef);
}

int LUAFunction::GetCount() { return AllFunctions().GetCount(); }

// mpNext is reached through the ListNode base, because LUAFunction also derives from FunctionBase.
void LUAFunction::ClearAll() {
  LUAFunction* function = AllFunctions().GetHead();
  while (function) {
    LUAFunction* next = static_cast<ListNode<LUAFunction, 0>*>(function)->mpNext;
    function->ClearReference();
    function = next;
  }
}

MetaClassDescription* LUAFunction::GetValueDescription() { return GetMetaClassDescription<LUAFunction>(); }

// The old reference is dropped first. The copy is pushed on L and moved to the main state, so the
// new reference lives in the main state's globals table whichever thread L is.
void LUAFunction::SetFromStack(lua_State* L, int index) {
  lua_State* main = ScriptManager::GetState();
  if (!main) return;
  Unreference(miLuaRef);
  lua_checkstack(L, 2);
  lua_pushvalue(L, index);
  ScriptManager::MoveValues(L, main, 1);
  miLuaRef = luaL_ref(main, LUA_GLOBALSINDEX);
}

// The old reference is dropped before the checks, so an empty name or a missing state still leaves
// the object unbound. luaL_ref pops the fetched global, and a nil global is popped unreferenced.
void LUAFunction::SetByName(const String& name) {
  Unreference(miLuaRef);
  lua_State* L = ScriptManager::GetState();
  if (!L || name.empty()) return;
  lua_checkstack(L, 1);
  lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
  if (lua_type(L, -1) == LUA_TNIL) {
    lua_pop(L, 1);
    return;
  }
  miLuaRef = luaL_ref(L, LUA_GLOBALSINDEX);
}

void LUAFunction::ClearReference() { Unreference(miLuaRef); }

// The absolute index stays valid while the caller pushes more values above it.
int LUAFunction::PushReferenced(lua_State* main) const {
  lua_checkstack(main, 3);
  lua_rawgeti(main, LUA_GLOBALSINDEX, miLuaRef);
  return lua_gettop(main);
}

// Equal references, including two -1s, compare equal: two unbound objects match. Resetting the top
// to a - 1 pops both pushed values.
bool LUAFunction::SameScriptValue(const LUAFunction& other) const {
  if (miLuaRef == other.miLuaRef) return true;
  lua_State* L = ScriptManager::GetState();
  if (!L || miLuaRef == -1 || other.miLuaRef == -1) return false;
  const int a = PushReferenced(L);
  const int b = other.PushReferenced(L);
  const bool same = lua_rawequal(L, a, b) != 0;
  lua_settop(L, a - 1);
  return same;
}

bool LUAFunction::Equals(const FunctionBase& other) const {
  auto* function = dynamic_cast<const LUAFunction*>(&other);
  return function && SameScriptValue(*function);
}

// Restoring the top drops the function, its argument and anything the call left.
void LUAFunction::Call(void* value, MetaClassDescription* valueDescription) {
  lua_State* L = ScriptManager::GetState();
  if (miLuaRef == -1 || !L) return;
  const int top = lua_gettop(L);
  const int f = PushReferenced(L);
  ScriptManager::PushValue(L, value, valueDescription);
  ScriptManager::ProtectedCall(L, f);
  lua_settop(L, top);
}

// ---------------------------------------------------------------- property-key callbacks

LUAPropertyKeyCallback::~LUAPropertyKeyCallback() { mpPropertySet = nullptr; }

// Key and set are compared first, so the script values are pushed only for callbacks on the same
// key of the same set.
bool LUAPropertyKeyCallback::Equals(const FunctionBase& other) const {
  auto* callback = dynamic_cast<const LUAPropertyKeyCallback*>(&other);
  return callback && callback->mKey == mKey && callback->mpPropertySet == mpPropertySet && SameScriptValue(*callback);
}

// The engine value is ignored: the script gets the key and its current value, or nil when no set
// is attached.
void LUAPropertyKeyCallback::Call(void*, MetaClassDescription*) {
  lua_State* L = ScriptManager::GetState();
  if (miLuaRef == -1 || !L) return;
  const int top = lua_gettop(L);
  const int f = PushReferenced(L);
  LuaPushSymbol(L, mKey);
  if (mpPropertySet) ScriptManager::PushPropertyKeyValue(L, mpPropertySet, mKey, true);
  else lua_pushnil(L);
  ScriptManager::ProtectedCall(L, f);
  lua_settop(L, top);
}

namespace {
// Matches one callback object only: two callbacks without a reference on
// the same key compare equal, and the set must delete this one, not
// another the teardown walk is about to visit.
class SameCallback : public FunctionBase {
public:
  explicit SameCallback(const FunctionBase* callback) : mpCallback(callback) {}
  bool Equals(const FunctionBase& other) const override { return &other == mpCallback; }

private:
  const FunctionBase* mpCallback;
};
} // namespace

// The base call must come first: RemoveKeyCallback deletes this object, so no member may be
// touched after it.
void LUAPropertyKeyCallback::ClearReference() {
  LUAFunction::ClearReference();
  if (PropertySet* set = mpPropertySet) set->RemoveKeyCallback(mKey, SameCallback(this));
}

// ---------------------------------------------------------------- the shutdown callback

namespace {
// Constructed on first use and kept until exit; after ClearAll it stays on the list, unbound.
LUAFunction& ShutdownCallback() {
  static LUAFunction sCallback;
  return sCallback;
}
} // namespace

void SetShutdownCallback(const String& name) { ShutdownCallback().SetByName(name); }

// Without a bound global this does nothing, so a shutdown with no callback set is harmless.
void CallShutdownCallback() { ShutdownCallback().Call(nullptr, nullptr); }
