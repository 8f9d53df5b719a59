// Engine script functions: restarting the scripts from a file, running
// script text at once, printing, inspecting values and type names, script
// enumerations, and the shutdown and post-update hooks.
#include "animation/values/ScriptEnum.h"
#include "app/GameEngine.h"
#include "app/engine/EngineScriptArgs.h"
#include "app/engine/EngineScriptFunctions.h"
#include "core/Heap.h"
#include "meta/MetaTypes.h"
#include "resource/io/DiskPath.h"
#include "script/LUAFunction.h"
#include "script/ScriptManager.h"

#include <cstring>
#include <vector>

namespace {

using namespace enginescript;

int ScriptLoadScript(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  // Scripts are files of the game's folders, found by the file system. The
  // restart drops every running script first, so a name no file of the
  // game has (a control character) is refused too.
  if (NameTaken("LoadScript", name, WhyNotANameInFolder(name), "the scripts go on"))
    ScriptManager::SetBootScript(name, false);
  return 0;
}

int ScriptDoString(lua_State* L) {
  const String text = StringArg(L, 1);
  lua_settop(L, 0);
  const DCArray<String> results = ScriptManager::ExecuteNoThread(text);
  lua_checkstack(L, results.mSize + 1);
  for (int i = 0; i < results.mSize; ++i) lua_pushlstring(L, results[i].c_str(), results[i].size());
  return results.mSize;
}

int ScriptPrint(lua_State* L) {
  const int count = lua_gettop(L);
  const char* raw = lua_tostring(L, 1);
  const String text = raw ? String(raw) : String();
  int level = 0;
  bool error = false;
  if (count == 2 || count == 3) level = TruncatedArg(L, 2);
  if (count == 3) error = BoolArg(L, 3);
  lua_settop(L, 0);
  if (!raw) return 0;
  if (text == "BREAK") ScriptManager::PrintError("USER BREAK\n");
  if (error) ScriptManager::PrintError(text + "\n", level);
  else ScriptManager::PrintOutput(text + "\n", level);
  return 0;
}

int ScriptGarbageCollect(lua_State* L) {
  ScriptManager::CollectGarbage();
  return lua_gettop(L);
}

int ScriptTypeName(lua_State* L) {
  String name;
  const int type = lua_gettop(L) ? lua_type(L, 1) : LUA_TNONE;
  if (type == LUA_TNONE || (type == LUA_TTABLE && ScriptManager::IsScriptObjectTable(L, 1))) {
    // A missing argument is not nil: the reader reports it as no table.
    if (Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, 1)) name = object->GetTypeName();
  } else if (type == LUA_TLIGHTUSERDATA) {
    // The interpreter calls both kinds "userdata"; scripts tell them apart.
    name = "lightuserdata";
  } else {
    name = lua_typename(L, type);
  }
  return PushText(L, name);
}

int ScriptIsScriptObject(lua_State* L) {
  return PushBoolean(L, lua_type(L, 1) == LUA_TTABLE && ScriptManager::IsScriptObjectTable(L, 1));
}

int ScriptValidateZ7Object(lua_State* L) { return PushBoolean(L, ScriptManager::GetObjectArg(L, 1) != nullptr); }

int ScriptSymbolToString(lua_State* L) {
  ScriptManager::GetSymbol(L, 1);
  return PushText(L, String());
}

// Heap records, flagged so that the registry's shutdown frees them with the
// description; until then they live as long as the program.
char* HeapCopy(const String& text) {
  char* copy = static_cast<char*>(Heap::Alloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

constexpr uint32_t kScriptEnumTypeFlags = 0x60c; // heap-made, text value, intrinsic
constexpr uint32_t kScriptEnumMemberFlags = MetaFlag_HeapAllocated | MetaFlag_EnumValueList;

int ScriptEnumSetValues(lua_State* L) {
  const int count = lua_gettop(L);
  const String name = "ScriptEnum:" + StringArg(L, 1);
  std::vector<String> values;
  for (int i = 2; i <= count; ++i) values.push_back(StringArg(L, i));
  lua_settop(L, 0);
  // The registry knows a type by the symbol of its normalised name.
  if (MetaClassDescription::FindBySymbol(Symbol(MetaClassDescription::NormalizeTypeName(name.c_str())))) return 0;

  MetaClassDescription* base = GetMetaClassDescription<ScriptEnum>();
  auto* d = new (Heap::Alloc(sizeof(MetaClassDescription))) MetaClassDescription{};
  d->mFlags = kScriptEnumTypeFlags;
  d->mInstanceSize = base->mInstanceSize;
  d->mpFunctions = base->mpFunctions;
  d->Initialize(HeapCopy(name));

  auto* member = new (Heap::Alloc(sizeof(MetaMemberDescription))) MetaMemberDescription{};
  member->mpName = "mCurValue";
  member->mOffset = 0;
  member->mFlags = kScriptEnumMemberFlags | MetaFlag_TypeResolved;
  member->mpOwnerType = d;
  member->mpGetType = GetMetaClassDescription<String>;
  member->mpType = GetMetaClassDescription<String>();
  MetaEnumDescription** tail = &member->mpEnumValues;
  for (const String& value : values) {
    auto* record = new (Heap::Alloc(sizeof(MetaEnumDescription))) MetaEnumDescription{};
    record->mpName = HeapCopy(value);
    record->mFlags = MetaFlag_HeapAllocated;
    *tail = record;
    tail = &record->mpNext;
  }
  d->mpMembers = member;
  ScriptEnum::RegisterMetaOperations(d);
  return 0;
}

int ScriptGetCurrentScriptName(lua_State* L) {
  const String& name = ScriptManager::GetCurrentScriptName();
  lua_checkstack(L, 1);
  lua_pushlstring(L, name.c_str(), name.size());
  return lua_gettop(L);
}

} // namespace

void RegisterEngineExecutionScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"LoadScript", ScriptLoadScript, "file name: text -> nothing"},
      {"DoString", ScriptDoString, "script: text -> text (one result per result of the script)"},
      {"Print", ScriptPrint, "text [, level: integer] [, error: boolean] -> nothing"},
      {"LuaSetTrace", Ignore, "any... -> nothing"},
      {"LuaNotTrace", Ignore, "any... -> nothing"},
      {"GarbageCollect", ScriptGarbageCollect, "none -> its arguments"},
      {"ConsoleSetVerbosity", Ignore, "any... -> nothing"},
      {"TypeName", ScriptTypeName, "value: any -> text"},
      {"IsScriptObject", ScriptIsScriptObject, "value: any -> boolean"},
      {"ValidateZ7Object", ScriptValidateZ7Object, "value: any -> boolean"},
      {"SymbolToString", ScriptSymbolToString, "symbol -> \"\""},
      {"ScriptEnumSetValues", ScriptEnumSetValues, "enumeration: text [, value: text]... -> nothing"},
      {"ScriptManagerGetCurrentScriptName", ScriptGetCurrentScriptName, "none -> its arguments, then text"},
      {"ScriptManagerSetCurrentScriptName", SetFromString<ScriptManager::SetCurrentScriptName>,
       "name: text -> nothing"},
      {"RegisterShutdownCallback", SetFromString<SetShutdownCallback>, "callback: function name -> nothing"},
      {"SetDoPostUpdateScriptCall", SetFromBool<GameEngine::SetDoPostUpdateScriptCall>, "on: boolean -> nothing"},
      {"SendQueuedTaskNotifications", Ignore, "any... -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eEngine, sFunctions);
}
