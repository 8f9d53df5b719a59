// The script state: its creation and teardown, the replaced globals, the
// key references, the metatables and the built-in chunks.
#include "script/ScriptManager.h"

#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "app/ScriptHostHooks.h"
#include "core/ConsoleHook.h"
#include "meta/MetaOperation.h"
#include "resource/ObjCacheMgr.h"
#include "script/LUAFunction.h"
#include "script/ScriptHeap.h"
#include "script/ScriptHostState.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"

#include <string>
#include <vector>

namespace {

// Indexed by ScriptKey, so the order must match that enum: CreateState pushes kKeyTexts[key] and
// stores its reference in sKeyRefs[key], so eScriptKey_Yaw (14) reads "yaw".
const char* const kKeyTexts[kScriptKeyCount] = {
    "__ScriptObject", "x",    "y",          "z",     "w",         "r",   "g",     "b",   "a",
    "code",           "type", "controller", "agent", "agentName", "yaw", "pitch", "min", "max",
};

// Indexed by ScriptMetatable, like kMetatableHandlers; luaL_newmetatable also files each table in
// the registry under this name.
const char* const kMetatableNames[kScriptMetatableCount] = {
    "PropertySetMetaTable",
    "SymbolMetaTable",
    "GarbageCollectedScriptObjectMetaTable",
};

// The metatables' handlers: a property set's keys read and written as the
// fields of its resource table; Symbol tables compared with names.
const luaL_Reg kPropertySetHandlers[] = {{"__index", ScriptManager::PropertySetIndex},
                                         {"__newindex", ScriptManager::PropertySetNewIndex},
                                         {nullptr, nullptr}};
// Each handler list ends with a null name, which is where CreateState's loop over it stops.
const luaL_Reg kSymbolHandlers[] = {{"__eq", ScriptManager::SymbolEquals}, {nullptr, nullptr}};
const luaL_Reg kCollectedHandlers[] = {{"__gc", ScriptManager::CollectScriptObject}, {nullptr, nullptr}};
// One handler list per metatable, in the same order as kMetatableNames.
const luaL_Reg* const kMetatableHandlers[kScriptMetatableCount] = {kPropertySetHandlers, kSymbolHandlers,
                                                                   kCollectedHandlers};

// The host's native globals, made before the binding areas' functions.
const ScriptFunctionRegistration kNativeGlobals[] = {
    {"_ALERT", ScriptManager::Alert, "text... -> nothing (each text a line on \"ScriptError\")"},
    {"print", ScriptManager::Print, "value... -> nothing (one line on \"ScriptOutput\")"},
    {"error", ScriptManager::Alert, "text... -> nothing (each text a line on \"ScriptError\"; the script goes on)"},
};

// The built-in chunks, run in this order with every new state after the
// binding areas' functions, each with the global function it defines (none
// for the switch). The engine starts script threads through the two
// coroutine functions; the others are for the game's scripts
// (_kzbCollectGlobals is their switch; the engine reads it nowhere).
struct BuiltInChunk {
  // The global this chunk defines, or null for the chunk that only sets _kzbCollectGlobals;
  // GetHostFunctions skips null entries.
  const char* mpFunction;
  const char* mpSignature;
  const char* mpSource;
};
// Order matters: each chunk runs right after it compiles, so later chunks may rely on what earlier
// ones defined. In kzFixupLua50Script, string.gsub returns two values and only the first is kept:
// "for k, v in t do" becomes "for k, v in pairs( t ) do".
const BuiltInChunk kBuiltInChunks[] = {
    {"kzCreateCoroutine", "function -> coroutine",
     "function kzCreateCoroutine(func) return coroutine.create(func) end"},
    {"kzResumeCoroutine", "coroutine [, argument...] -> true and its results, or false and the error",
     "function kzResumeCoroutine(func, ...) return coroutine.resume(func, ...) end"},
    {nullptr, nullptr, "_kzbCollectGlobals = true"},
    {"kzSetErrorOnGlobalCreation", "none -> nothing",
     "function kzSetErrorOnGlobalCreation() _kzbCollectGlobals = false end"},
    {"kzDoSystemFile", "file name: text -> nothing",
     "function kzDoSystemFile(file) _kzbCollectGlobals = true dofile(file) end"},
    // Lua 5.0 loops over a table, "for k, v in t do", become pairs loops.
    {"kzFixupLua50Script", "script: text -> text (its \"for k, v in t do\" loops made pairs loops)",
     "function kzFixupLua50Script(t) "
     "t = string.gsub(t, \"%f[%w]for ([ %w,_]+) in +([%w_.]+) +do%f[%W]\", \"for %1 in pairs( %2 ) do\") "
     "return t end"},
};

// Setting LUA_NOREF afterwards makes a repeated release harmless, since luaL_unref ignores
// negative references.
void Unref(lua_State* L, int& ref) {
  luaL_unref(L, LUA_GLOBALSINDEX, ref);
  ref = LUA_NOREF;
}

// The global's function, referenced; LUA_REFNIL when the global is nil.
int RefGlobal(lua_State* L, const char* name) {
  // The reference is an integer key in the globals table, not in the registry; luaL_ref pops the
  // value.
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  return luaL_ref(L, LUA_GLOBALSINDEX);
}

// A closure without upvalues; a later call with the same name replaces the global.
void SetGlobalFunction(lua_State* L, const char* name, lua_CFunction function) {
  lua_pushcclosure(L, function, 0);
  lua_setfield(L, LUA_GLOBALSINDEX, name);
}

} // namespace

// mMetatableRefs has no initializer, so the constructor sets every reference to LUA_NOREF.
ScriptHostState::ScriptHostState() { ForgetReferences(); }

// Made on first use and kept for the program's life; its references are only meaningful for the
// state they were made in.
ScriptHostState& ScriptHost() {
  static ScriptHostState sHost;
  return sHost;
}

// Built once on first call: the three native globals in table order (_ALERT, print, error), then
// the five chunk functions, eight entries in all.
const std::vector<ScriptManager::HostFunction>& ScriptManager::GetHostFunctions() {
  static const std::vector<HostFunction> sFunctions = [] {
    std::vector<HostFunction> functions;
    for (const ScriptFunctionRegistration& global : kNativeGlobals)
      functions.push_back({global.mpName, global.mpSignature});
    for (const BuiltInChunk& chunk : kBuiltInChunks)
      if (chunk.mpFunction) functions.push_back({chunk.mpFunction, chunk.mpSignature});
    return functions;
  }();
  return sFunctions;
}

// Reads with a raw integer key from the main state's globals table; when L is the main state,
// MoveValues does nothing and the value is already in place. Needs a state.
void PushMainRef(lua_State* L, int ref) {
  lua_State* main = ScriptManager::GetState();
  lua_checkstack(main, 1);
  lua_rawgeti(main, LUA_GLOBALSINDEX, ref);
  ScriptManager::MoveValues(main, L, 1);
}

// ---------------------------------------------------------------- the state

bool ScriptManager::CreateState() {
  // Tearing down first means no reference, thread or object from an old state reaches the new one.
  DestroyState();
  GetScriptHeap().EnsureAllocated();
  lua_State* L = lua_newstate(Allocate, nullptr);
  if (!L) {
    ConsoleHookPrint(0, nullptr, "Unable to create the script state: out of memory\n");
    return false;
  }
  ScriptHostState& host = ScriptHost();
  // Set before any registration, because RegisterFunctionList and RunSystemFile find the state
  // through GetState.
  spState = L;
  // Runs before the libraries are opened, so the hook sees an empty state.
  if (ScriptHooks& hooks = Hooks(); hooks.mStateCreated) hooks.mStateCreated(L);
  lua_atpanic(L, Panic);
  luaL_openlibs(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "loadstring");
  // Unlike the other references this one lives in the registry, not in the globals table.
  host.mLoadstringRef = luaL_ref(L, LUA_REGISTRYINDEX);
  SetScriptFileLoader(L, LoadScriptFile);

  for (const ScriptFunctionRegistration& global : kNativeGlobals)
    SetGlobalFunction(L, global.mpName, global.mpFunction);
  // Areas are registered from the last to the first, so on a name clash area 0 wins, and any
  // area's function replaces a native global of the same name.
  for (int area = static_cast<int>(ScriptBindingArea::kCount) - 1; area >= 0; --area)
    RegisterFunctionList(GetScriptFunctionGroup(static_cast<ScriptBindingArea>(area)).mpFirst);

  for (int key = 0; key < kScriptKeyCount; ++key) {
    lua_pushstring(L, kKeyTexts[key]);
    // Each luaL_ref pops the string it just pushed, so the stack does not grow across the loop.
    sKeyRefs[key] = luaL_ref(L, LUA_GLOBALSINDEX);
  }
  lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
  lua_pushstring(L, "resume");
  lua_gettable(L, -2);
  // The coroutine table stays on the stack under the reference until the lua_settop(L, 0) below.
  host.mResumeRef = luaL_ref(L, LUA_GLOBALSINDEX);

  // A chunk that does not compile is skipped; results and errors are
  // dropped with the rest of the stack below.
  for (const BuiltInChunk& chunk : kBuiltInChunks)
    if (luaL_loadstring(L, chunk.mpSource) == 0) lua_pcall(L, 0, LUA_MULTRET, 0);

  for (int which = 0; which < kScriptMetatableCount; ++which) {
    // luaL_newmetatable leaves the table on top; t is its absolute index, which the handler pushes
    // do not move.
    luaL_newmetatable(L, kMetatableNames[which]);
    const int t = lua_gettop(L);
    for (const luaL_Reg* handler = kMetatableHandlers[which]; handler->name; ++handler) {
      lua_pushstring(L, handler->name);
      lua_pushcclosure(L, handler->func, 0);
      lua_settable(L, t);
    }
    // luaL_ref pops the metatable, so the next one is made on the same stack slot.
    host.mMetatableRefs[which] = luaL_ref(L, LUA_GLOBALSINDEX);
  }
  // Drops the coroutine table and whatever the built-in chunks returned or raised.
  lua_settop(L, 0);

  // Taken after the chunks have run; a chunk that failed to compile leaves its global nil, and
  // then the reference is LUA_REFNIL.
  host.mCreateCoroutineRef = RefGlobal(L, "kzCreateCoroutine");
  host.mResumeCoroutineRef = RefGlobal(L, "kzResumeCoroutine");
  SetCurrentThread(nullptr, nullptr);

  // The flag is used up here: only the first state after SetBootScript sees "loaded" as its
  // argument.
  lua_pushboolean(L, sbLoadedFlag);
  lua_setfield(L, LUA_GLOBALSINDEX, "loaded");
  sbLoadedFlag = false;
  lua_pushboolean(L, 0);
  lua_setfield(L, LUA_GLOBALSINDEX, "sceneOpenedFromTool");

  // The platform (below the host) answers the running thread through this.
  GetScriptHostHooks().mCurrentCoroutineState = [] { return GetCurrentCoroutineState(); };
  // Last, so the system file sees every global, key and metatable above.
  RunSystemFile();
  return true;
}

void ScriptManager::DestroyState() {
  ScriptHostState& host = ScriptHost();
  // Reports each step number before that step runs, only while a teardown listener is set.
  auto step = [&host](int n) {
    if (host.mTeardownListener) host.mTeardownListener(n);
  };
  ScriptHooks& hooks = Hooks();
  // Every thread and object goes below: nothing may keep a count on one.
  SetCurrentThread(nullptr, nullptr);
  step(1);
  if (hooks.mClearPendingWebCallbacks) hooks.mClearPendingWebCallbacks();
  step(2);
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->ClearLoadingMessage();
  step(3);
  if (hooks.mDetachSubtitles) hooks.mDetachSubtitles();
  step(4);
  if (hooks.mClearDialogUIState) hooks.mClearDialogUIState();
  step(5);
  // Runs while the state may still exist, before the threads and callbacks it could need are taken
  // down in later steps.
  ExecuteNoThread("InputMapperDeactivateAll()");
  step(6);
  if (hooks.mReleaseInputMapperReferences) hooks.mReleaseInputMapperReferences();
  step(7);
  LUAFunction::ClearAll();
  step(8);
  if (hooks.mClearSubtitleCallbacks) hooks.mClearSubtitleCallbacks();
  step(9);
  if (hooks.mClearCursorScriptNames) hooks.mClearCursorScriptNames();
  step(10);
  KillAllThreads();
  step(11);
  if (hooks.mPurgeUnreferencedControllers) hooks.mPurgeUnreferencedControllers();
  // Steps 12 to 15 also run on repeated teardowns; only the references and the close need a live
  // state.
  if (lua_State* L = spState) {
    step(12);
    for (int& ref : sKeyRefs) Unref(L, ref);
    Unref(L, host.mResumeRef);
    Unref(L, host.mCreateCoroutineRef);
    Unref(L, host.mResumeCoroutineRef);
    for (int& ref : host.mMetatableRefs) Unref(L, ref);
    // Entries of -1 (a nil "OnSetupAgent") are ignored by luaL_unref.
    for (int32_t i = 0; i < host.mAgentSetupCallbacks.mSize; ++i)
      luaL_unref(L, LUA_GLOBALSINDEX, host.mAgentSetupCallbacks[i]);
    // Closing runs the collected objects' "__gc", which deletes them while
    // the state still works.
    lua_close(L);
  }
  // Emptied even without a state, so the next state starts with no agent-setup callbacks.
  host.mAgentSetupCallbacks.Clear();
  step(13);
  spState = nullptr;
  // Also empties the compiled-chunk cache and the loadstring reference, both of which belonged to
  // the closed state.
  host.ForgetReferences();
  step(14);
  // The loop reads the head again after each delete, so deleting an object must take it off this
  // list, or the loop never ends.
  ScriptObject::List& collected = ScriptObject::CollectedList();
  while (ScriptObject* object = collected.GetHead()) delete object;
  step(15);
  if (hooks.mPurgeUnreferencedControllers) hooks.mPurgeUnreferencedControllers();
}

void ScriptManager::SetTeardownListener(ScriptTeardownListener listener) { ScriptHost().mTeardownListener = listener; }

void ScriptManager::RunSystemFile() {
  lua_State* L = GetState();
  PropertySet* prefs = GameEngine::GetPreferenceSet();
  if (!L || !prefs) return;
  String name;
  prefs->GetKeyValue<String>(kKeyLuaSystemFile, name, 1);
  // Only a name whose "lenc" form exists runs; a plain file with that name alone is not enough.
  if (name.empty() || !EncryptedScriptExists(name)) return;
  const int top = lua_gettop(L);
  lua_checkstack(L, 2);
  // kzDoSystemFile sets _kzbCollectGlobals before dofile; if that global is missing, the pcall
  // simply fails unreported.
  lua_getfield(L, LUA_GLOBALSINDEX, "kzDoSystemFile");
  lua_pushlstring(L, name.c_str(), name.size());
  lua_pcall(L, 1, 0, 0); // a failure is not reported
  lua_settop(L, top);
}

void ScriptManager::RegisterFunctionList(const ScriptFunctionRegistration* first) {
  lua_State* L = GetState();
  // Follows mpNext to the end of the list, so a later record with the same name replaces an
  // earlier one.
  for (const ScriptFunctionRegistration* record = first; record; record = record->mpNext)
    SetGlobalFunction(L, record->mpName, record->mpFunction);
}

bool ScriptManager::HasFunction(const String& name) {
  lua_State* L = GetState();
  if (!L || name.empty()) return false;
  lua_pushlstring(L, name.c_str(), name.size());
  // A raw read, so no metamethod on the globals table is consulted.
  lua_rawget(L, LUA_GLOBALSINDEX);
  const bool function = lua_type(L, -1) == LUA_TFUNCTION;
  lua_pop(L, 1);
  return function;
}

ScriptHooks& ScriptManager::Hooks() {
  static ScriptHooks sHooks;
  return sHooks;
}

void ScriptManager::PrintOutput(const String& text, int level) {
  ConsoleHookPrint(level, "ScriptOutput", text.c_str());
}
void ScriptManager::PrintError(const String& text, int level) { ConsoleHookPrint(level, "ScriptError", text.c_str()); }

// ---------------------------------------------------------------- keys

void ScriptManager::PushKeyAcross(lua_State* L, ScriptKey key) { PushMainRef(L, sKeyRefs[key]); }

void ScriptManager::PushMetatable(lua_State* L, ScriptMetatable which) {
  PushMainRef(L, ScriptHost().mMetatableRefs[which]);
}

// lua_xmove needs both threads in one state; one slot beyond n is reserved on the target.
void ScriptManager::MoveValues(lua_State* from, lua_State* to, int n) {
  if (from == to) return;
  lua_checkstack(to, n + 1);
  lua_xmove(from, to, n);
}

// ---------------------------------------------------------------- threads

ScriptObject* ScriptManager::GetCurrentThread() { return ScriptHost().mCurrentThread.Get(); }
lua_State* ScriptManager::GetCurrentCoroutineState() { return ScriptHost().mpCurrentCoroutine; }

void ScriptManager::SetCurrentThread(ScriptObject* thread, lua_State* coroutine) {
  ScriptHostState& host = ScriptHost();
  // Ptr assignment counts the new thread and releases the previous one.
  host.mCurrentThread = thread;
  host.mpCurrentCoroutine = coroutine;
}

// ---------------------------------------------------------------- natives

int ScriptManager::Print(lua_State* L) {
  const int n = lua_gettop(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
  // tostring sits just above the arguments, so indices 1 to n still name the arguments while the
  // loop pushes and pops above them.
  const int tostring = n + 1;
  String line;
  for (int i = 1; i <= n; ++i) {
    if (IsScriptObjectTable(L, i)) {
      Ptr<ScriptObject> object = GetObjectArg(L, i);
      // A table whose record is gone adds nothing to the line.
      if (!object) continue;
      if (object->GetKind() == ScriptObject::eKind_Symbol) {
        line += "symbol: \"\""; // a Symbol keeps no text
      } else {
        // A record without a type (a thread's) gets the default name.
        String name;
        MetaClassDescription* type = object->GetObjectDescription();
        MetaOperation objectName = type ? type->GetOperation(eMetaOperation_GetObjectName) : nullptr;
        if (!objectName) objectName = GetDefaultMetaOperation(eMetaOperation_GetObjectName);
        objectName(object->GetObject(), type, nullptr, &name);
        line += "\"";
        line += name;
        line += "\"";
      }
      continue;
    }
    lua_pushvalue(L, tostring);
    lua_pushvalue(L, i);
    // If tostring raises, its error value is what lua_tolstring reads, so the error text goes into
    // the line; print("a", 1) prints "a1".
    lua_pcall(L, 1, 1, 0);
    size_t length = 0;
    if (const char* text = lua_tolstring(L, -1, &length)) line.append(text, length);
    lua_pop(L, 1);
  }
  line += "\n";
  PrintOutput(line);
  return 0;
}

int ScriptManager::Alert(lua_State* L) {
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    // Only true strings are printed; numbers are skipped, so error(3) prints nothing.
    if (lua_type(L, i) != LUA_TSTRING) continue;
    size_t length = 0;
    if (const char* text = lua_tolstring(L, i, &length)) PrintError(String(text, length) + "\n");
  }
  return 0;
}

int ScriptManager::Panic(lua_State* L) {
  const char* text = lua_tolstring(L, -1, nullptr);
  // The error text follows the prefix with no separator between them.
  const std::string line = std::string("PANIC: unprotected error in call to Lua API") + (text ? text : "") + "\n";
  ConsoleHookPrint(0, nullptr, line.c_str());
  return 0;
}
