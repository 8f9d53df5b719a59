// The script host's argument readers on values made from the fuzzer's
// bytes: a text, a number, and a table of fields (numbers, texts, nested
// tables, "__index" tables, odd "__ScriptObject" values: a number, a text,
// a table, another library's userdata, a userdata whose record is gone, a
// live record's). Every reader runs on every value, quiet and not; none may
// crash or leave the stack other than it found it. The same values go to
// the handle readers, into a property set with a key of each kind, and into
// containers of each kind through ContainerStoreElement.
#include "QuietConsole.h"
#include "core/Color.h"
#include "core/Deque.h"
#include "core/Map.h"
#include "core/Quaternion.h"
#include "core/Range.h"
#include "core/Set.h"
#include "core/Vector.h"
#include "dialog/ids/DlgObjID.h"
#include "meta/ContainerMeta.h"
#include "resource/ObjCacheMgr.h"
#include "script/ContainerScriptFunctions.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Held {
  static constexpr char kMetaTypeName[] = "class FuzzHeld";
  int mValue = 0;
};

// The property set and containers the values are written into.
struct Targets {
  Handle<PropertySet> mProps;
  DCArray<String> mStrings;
  DCArray<float> mFloats;
  DCArray<Vector3> mVectors;
  DCArray<Handle<PropertySet>> mHandles;
  Map<String, int> mMap;
  Map<int, String> mIntKeys;
  Set<String> mSet;
  Deque<int> mDeque;
};
Targets& GetTargets() {
  static Targets sTargets;
  return sTargets;
}
const char* const kPropertyKeys[] = {"f", "i", "b", "s", "v3", "v2", "c", "p", "r", "h", "list", "none"};
const char* const kContainers[] = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"};

template <class T>
void AddKey(PropertySet* set, const char* key, const T& value) {
  set->SetKeyValue(Symbol(key), &value, true);
}
template <class C>
void KeepContainer(lua_State* L, const char* name, C& container) {
  ScriptManager::PushValue(L, &container, GetMetaClassDescription<C>());
  lua_setglobal(L, name);
}

// One state for the whole run, with the odd values the tables may take
// kept in the globals: "held" (a live record's table), "gone" (a table
// whose userdata's record was deleted), "file" and "proxy" (userdata of
// other kinds).
lua_State* State() {
  static lua_State* sState = [] {
    QuietConsole();
    static ObjCacheMgr sCache; // the handle readers' names
    ScriptManager::CreateState();
    lua_State* L = ScriptManager::GetState();
    Targets& t = GetTargets();
    t.mProps = PropertySet::FindOrCreate("fuzz.prop");
    PropertySet* set = t.mProps.GetObject();
    AddKey(set, "f", 1.0f);
    AddKey(set, "i", 1);
    AddKey(set, "b", true);
    AddKey(set, "s", String("text"));
    AddKey(set, "v3", Vector3());
    AddKey(set, "v2", Vector2());
    AddKey(set, "c", Color());
    AddKey(set, "p", Polar());
    AddKey(set, "r", TRange<float>());
    AddKey(set, "h", Handle<PropertySet>());
    AddKey(set, "list", DCArray<String>());
    KeepContainer(L, "c1", t.mStrings);
    KeepContainer(L, "c2", t.mFloats);
    KeepContainer(L, "c3", t.mVectors);
    KeepContainer(L, "c4", t.mHandles);
    KeepContainer(L, "c5", t.mMap);
    KeepContainer(L, "c6", t.mIntKeys);
    KeepContainer(L, "c7", t.mSet);
    KeepContainer(L, "c8", t.mDeque);
    static Held held, gone;
    ScriptManager::GetScriptObject(&held, GetMetaClassDescription<Held>())->PushTable(L);
    lua_setglobal(L, "held");
    luaL_dostring(L, "file = io.stdout proxy = newproxy()");
    ScriptObject* record = ScriptManager::GetScriptObject(&gone, GetMetaClassDescription<Held>()).Get();
    record->PushTable(L);
    lua_getfield(L, -1, "__ScriptObject"); // the record's userdata ...
    lua_newtable(L);
    lua_insert(L, -2);
    lua_setfield(L, -2, "__ScriptObject"); // ... in a table of its own
    lua_setglobal(L, "gone");
    lua_settop(L, 0);
    delete record;
    // The state's blocks go back before the script heap does at exit.
    std::atexit([] { ScriptManager::DestroyState(); });
    return L;
  }();
  return sState;
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  int Byte() { return at < size ? data[at++] : -1; }
  float Float() {
    float f = 0;
    for (size_t i = 0; i < sizeof f && at < size; ++i) reinterpret_cast<uint8_t*>(&f)[i] = data[at++];
    return f;
  }
  std::string Text() {
    const int n = Byte();
    std::string text;
    for (int i = 0; i < n && at < size; ++i) text += char(data[at++]);
    return text;
  }
};

const char* const kKeys[] = {"x", "y", "z", "w", "r", "g", "b", "a", "yaw", "pitch", "min", "max", "__ScriptObject"};
const char* const kOddValues[] = {"held", "gone", "file", "proxy"};

// A table built by the bytes; nesting stops at depth 4.
void PushTable(lua_State* L, Input& in, int depth) {
  lua_checkstack(L, 8);
  lua_newtable(L);
  for (int fields = 0; fields < 12; ++fields) {
    const int op = in.Byte();
    if (op < 0) return;
    const char* key = kKeys[(op >> 3) % (sizeof kKeys / sizeof kKeys[0])];
    switch (op & 7) {
      case 0: lua_pushnumber(L, in.Float()); break;
      case 1: {
        const std::string text = in.Text();
        lua_pushlstring(L, text.data(), text.size());
        break;
      }
      case 2:
        if (depth >= 4) continue;
        PushTable(L, in, depth + 1);
        break;
      case 3:
        lua_getglobal(L, kOddValues[(op >> 3) % 4]);
        lua_getfield(L, -1, "__ScriptObject"); // the userdata itself, or nil
        lua_remove(L, -2);
        break;
      case 4: lua_getglobal(L, kOddValues[(op >> 3) % 4]); break;
      case 5: // an "__index" table for the fields not set
        if (depth >= 4) continue;
        lua_newtable(L);
        PushTable(L, in, depth + 1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        continue;
      case 6: lua_pushboolean(L, op & 8); break;
      default: continue;
    }
    lua_setfield(L, -2, key);
  }
}

int RunReaders(lua_State* L) {
  Input& in = *static_cast<Input*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  const std::string text = in.Text();
  lua_pushlstring(L, text.data(), text.size()); // 1
  lua_pushnumber(L, in.Float());                // 2
  PushTable(L, in, 0);                          // 3
  lua_pushnil(L);                               // 4
  lua_pushboolean(L, 1);                        // 5
  const int top = lua_gettop(L);
  for (int index = 1; index <= top + 1; ++index) {
    for (bool quiet : {false, true}) ScriptManager::GetObjectArg(L, index, quiet);
    ScriptManager::GetSymbol(L, index);
    Color color;
    ScriptManager::GetColor(L, index, color);
    Vector2 v2;
    ScriptManager::GetVector2(L, index, v2);
    Vector3 v3;
    ScriptManager::GetVector3(L, index, v3);
    Quaternion q;
    ScriptManager::GetQuaternion(L, index, q);
    Polar polar;
    ScriptManager::GetPolar(L, index, polar);
    TRange<float> range;
    ScriptManager::GetRange(L, index, range);
    DlgObjID id;
    Symbol name;
    ScriptManager::GetDlgObjIDOrName(L, index, id, name);
    ScriptManager::IsScriptObjectTable(L, index);
    ScriptManager::GetHandle<PropertySet>(L, index);
    ScriptManager::GetHandleBase(L, index);
    ScriptManager::GetScene(L, index);
    PropertySet* set = GetTargets().mProps.GetObject();
    for (const char* key : kPropertyKeys) {
      ScriptManager::SetPropertyKeyValue(L, set, Symbol(key), index);
      ScriptManager::PushPropertyKeyValue(L, set, Symbol(key), true);
      lua_pop(L, 1);
    }
    for (const char* name : kContainers) {
      lua_getglobal(L, name);
      const int c = lua_gettop(L);
      ContainerStoreElement(L, c, -1, index, 1); // an append, keyed by the text
      ContainerStoreElement(L, c, 2, index, -1); // a set at the number's position
      ContainerStoreElement(L, c, index, index, index);
      lua_settop(L, top);
    }
    if (lua_gettop(L) != top) std::abort();
  }
  return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = State();
  Input in{data, size};
  lua_settop(L, 0);
  lua_cpcall(L, RunReaders, &in);
  // The containers stay small whatever the run appends.
  Targets& t = GetTargets();
  if (t.mStrings.mSize > 64) t.mStrings.Clear();
  if (t.mFloats.mSize > 64) t.mFloats.Clear();
  if (t.mVectors.mSize > 64) t.mVectors.Clear();
  if (t.mHandles.mSize > 64) t.mHandles.Clear();
  if (t.mMap.size() > 64) t.mMap.clear();
  if (t.mIntKeys.size() > 64) t.mIntKeys.clear();
  if (t.mSet.size() > 64) t.mSet.clear();
  if (t.mDeque.size() > 64) t.mDeque.clear();
  lua_settop(L, 0);
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
