// Calls from the engine into scripts: script functions by reference or by
// name, input events, and script text run as a thread. Each operation
// engine code calls settles what it leaves on the stack it used: values
// left behind there are never read, and the stack does not shrink on its
// own, so over many frames they would fill it.
#include "resource/io/DiskPath.h"
#include "scene/agent/Agent.h"
#include "script/ScriptHostState.h"
#include "script/ScriptManager.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Texts the engine runs again and again (visibility tests, commands) are
// short; a longer one is not kept.
constexpr size_t kMaxKeptTextBytes = 256;
constexpr size_t kMaxKeptChunks = 128;

// Whether what stands on top of L is the library's loadstring.
bool IsLibraryLoadstring(lua_State* L, const ScriptHostState& host) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, host.mLoadstringRef);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 1);
  return same;
}

// The compiled text on top of L, or its error message. The global
// loadstring compiles it; while that is the library's own and no hook
// watches the call, a text compiled before gets a fresh closure of the same
// chunk instead, which is all loadstring would answer.
void PushCompiled(lua_State* L, const String& text) {
  lua_checkstack(L, 3);
  lua_getfield(L, LUA_GLOBALSINDEX, "loadstring");
  ScriptHostState& host = ScriptHost();
  const bool keep = text.size() <= kMaxKeptTextBytes && lua_gethookmask(L) == 0 && IsLibraryLoadstring(L, host);
  const std::string_view key(text.data(), text.size());
  if (keep) {
    if (auto kept = host.mCompiledChunks.find(key); kept != host.mCompiledChunks.end()) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, kept->second);
      if (lua_pushchunkagain(L, -1)) {
        lua_replace(L, -3); // over loadstring
        lua_pop(L, 1);
        return;
      }
      lua_pop(L, 1);
    }
  }
  lua_pushlstring(L, text.c_str(), text.size());
  lua_pcall(L, 1, 1, 0);
  if (!keep || lua_type(L, -1) != LUA_TFUNCTION) return;
  if (host.mCompiledChunks.size() >= kMaxKeptChunks) {
    for (const auto& chunk : host.mCompiledChunks) luaL_unref(L, LUA_REGISTRYINDEX, chunk.second);
    host.mCompiledChunks.clear();
  }
  // A closure of its own: the one returned may have its environment changed.
  if (lua_pushchunkagain(L, -1)) host.mCompiledChunks[std::string(key)] = luaL_ref(L, LUA_REGISTRYINDEX);
}

// The input-event table on top of L.
void PushInputEvent(lua_State* L, int code, int type, float x, float y, Agent* agent, int controller) {
  lua_checkstack(L, 4);
  lua_createtable(L, 0, 7);
  const int t = lua_gettop(L);
  auto set = [L, t](ScriptKey key, auto push) {
    ScriptManager::PushKey(L, key);
    push();
    lua_rawset(L, t);
  };
  set(eScriptKey_Code, [&] { lua_pushinteger(L, code); });
  set(eScriptKey_Type, [&] { lua_pushinteger(L, type); });
  set(eScriptKey_X, [&] { lua_pushnumber(L, x); });
  set(eScriptKey_Y, [&] { lua_pushnumber(L, y); });
  set(eScriptKey_Controller, [&] { lua_pushinteger(L, controller); });
  set(eScriptKey_Agent, [&] {
    Ptr<ScriptObject> object = agent ? ScriptManager::GetAgentScriptObject(agent) : Ptr<ScriptObject>();
    if (!object || !object->PushTable(L)) lua_pushnil(L);
  });
  set(eScriptKey_AgentName, [&] {
    const String name = agent ? agent->GetName() : String();
    lua_pushlstring(L, name.c_str(), name.size());
  });
}

// Runs call on the main state, when there is one, and settles what it
// leaves there.
template <class Call>
void OnMainState(Call&& call) {
  lua_State* L = ScriptManager::GetState();
  if (!L) return;
  const int top = lua_gettop(L);
  call(L);
  lua_settop(L, top);
}

// Pushes the referenced function and the strings after it; answers the
// function's index.
int PushRefWithStrings(lua_State* L, int ref, std::initializer_list<const String*> strings) {
  lua_checkstack(L, int(strings.size()) + 1);
  lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
  const int f = lua_gettop(L);
  for (const String* s : strings) lua_pushlstring(L, s->c_str(), s->size());
  return f;
}

} // namespace

const char* ScriptManager::ProtectedCall(lua_State* L, int f) {
  if (ScriptHost().mbThreadSwitch) {
    StartThreadAndRun(L, f); // the thread lives on by itself when it waits
    return nullptr;
  }
  if (lua_pcall(L, lua_gettop(L) - f, LUA_MULTRET, 0) == 0) return nullptr;
  return lua_tolstring(L, -1, nullptr);
}

int ScriptManager::CallFunctionAt(lua_State* L, int f) {
  const int status = lua_pcall(L, lua_gettop(L) - f, LUA_MULTRET, 0);
  if (status != 0) lua_tolstring(L, -1, nullptr);
  return status;
}

int ScriptManager::RefFunction(const String& name) {
  lua_State* L = GetState();
  if (!L || name.empty()) return 0;
  lua_checkstack(L, 1);
  lua_pushlstring(L, name.c_str(), name.size());
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_type(L, -1) != LUA_TFUNCTION) PrintOutput("Lua Function " + EscapedName(name) + " can not be found!\n");
  const int ref = luaL_ref(L, LUA_GLOBALSINDEX);
  return ref == LUA_REFNIL ? 0 : ref;
}

void ScriptManager::ReleaseRef(int ref) {
  // 0 stands for no function; releasing it would break the free list.
  if (ref <= 0) return;
  if (lua_State* L = GetState()) luaL_unref(L, LUA_GLOBALSINDEX, ref);
}

bool ScriptManager::PushGlobalFunction(lua_State* L, const String& name, int& index) {
  lua_checkstack(L, 1);
  lua_pushlstring(L, name.c_str(), name.size());
  lua_rawget(L, LUA_GLOBALSINDEX);
  index = lua_gettop(L);
  if (lua_type(L, -1) == LUA_TFUNCTION) return true;
  PrintError("Function " + QuotedName(name) + " does not exist.\n");
  return false;
}

void ScriptManager::CallGlobalFunction(const String& name) {
  OnMainState([&](lua_State* L) {
    int index = 0;
    if (PushGlobalFunction(L, name, index)) CallFunctionAt(L, index); // an error is not reported
  });
}

void ScriptManager::RunGlobalFunction(const String& name) {
  OnMainState([&](lua_State* L) {
    int index = 0;
    if (PushGlobalFunction(L, name, index)) ProtectedCall(L, index);
  });
}

void ScriptManager::CallWithObjects(const String& name, Ptr<ScriptObject> a, Ptr<ScriptObject> b) {
  OnMainState([&](lua_State* L) {
    int index = 0;
    if (!PushGlobalFunction(L, name, index)) return;
    if (a) a->PushTable(L);
    if (b) b->PushTable(L);
    ProtectedCall(L, index);
  });
}

void ScriptManager::CallFunctionRef(int ref, const String& s) {
  OnMainState([&](lua_State* L) { ProtectedCall(L, PushRefWithStrings(L, ref, {&s})); });
}

void ScriptManager::CallFunctionRef(int ref, const String& s1, const String& s2) {
  OnMainState([&](lua_State* L) { ProtectedCall(L, PushRefWithStrings(L, ref, {&s1, &s2})); });
}

void ScriptManager::CallFunctionRefDirect(int ref, const String& s) {
  // An error is not reported.
  OnMainState([&](lua_State* L) { CallFunctionAt(L, PushRefWithStrings(L, ref, {&s})); });
}

void ScriptManager::CallGlobalWithStrings(const char* name, const DCArray<String>& arguments) {
  OnMainState([&](lua_State* L) {
    int index = 0;
    if (!PushGlobalFunction(L, name ? name : "", index)) return;
    lua_checkstack(L, arguments.mSize);
    for (int32_t i = 0; i < arguments.mSize; ++i) lua_pushlstring(L, arguments[i].c_str(), arguments[i].size());
    ProtectedCall(L, index);
  });
}

void ScriptManager::CallInputCallback(lua_State* L, int ref, int code, int type, float x, float y, Agent* agent,
                                      int controller) {
  if (!L) return;
  const int top = lua_gettop(L);
  lua_checkstack(L, 1);
  lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
  const int f = lua_gettop(L);
  PushInputEvent(L, code, type, x, y, agent, controller);
  ProtectedCall(L, f);
  lua_settop(L, top);
}

void ScriptManager::CallInputMethod(lua_State* L, int code, int type, float x, float y, Agent* agent, int controller,
                                    int tableRef, const String& method) {
  if (!L) return;
  const int top = lua_gettop(L);
  lua_checkstack(L, 3);
  lua_rawgeti(L, LUA_GLOBALSINDEX, tableRef);
  const int t = lua_gettop(L);
  lua_pushlstring(L, method.c_str(), method.size());
  lua_gettable(L, t);
  const int f = lua_gettop(L);
  lua_pushvalue(L, t); // self
  PushInputEvent(L, code, type, x, y, agent, controller);
  ProtectedCall(L, f);
  lua_settop(L, top);
}

DCArray<String> ScriptManager::ExecuteNoThread(const String& text) {
  DCArray<String> results;
  lua_State* L = GetCurrentCoroutineState();
  if (!L) L = GetState();
  if (!L) return results;
  const int top = lua_gettop(L);
  PushCompiled(L, text);
  if (lua_type(L, -1) == LUA_TFUNCTION) {
    if (Ptr<ScriptObject> thread = StartThreadAndRun(L, lua_gettop(L))) {
      const int last = lua_gettop(L);
      lua_checkstack(L, 2);
      for (int i = top + 1; i <= last; ++i) {
        lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
        lua_pushvalue(L, i);
        lua_pcall(L, 1, 1, 0);
        size_t length = 0;
        const char* value = lua_tolstring(L, -1, &length);
        results.Append(value ? String(value, length) : String());
        lua_pop(L, 1);
      }
      // A text that returned (or yielded) something, or failed, is over; so
      // is any while calls do not run as threads.
      if (last > top || !ScriptHost().mbThreadSwitch) thread->SetThreadState(ScriptObject::kThreadDead);
    }
  } else {
    PrintOutput("Command \"" + text + "\" failed to compile.\n");
    results.Append(String("FAILED"));
  }
  lua_settop(L, top);
  return results;
}

Ptr<ScriptObject> ScriptManager::StartThreadFromString(const String& text) {
  lua_State* L = GetState();
  if (!L) return {};
  const int top = lua_gettop(L);
  PushCompiled(L, text);
  Ptr<ScriptObject> thread;
  if (lua_type(L, -1) == LUA_TFUNCTION) thread = StartThreadAndRun(L, lua_gettop(L));
  lua_settop(L, top);
  return thread;
}

bool ScriptManager::SetThreadSwitch(bool on) {
  bool& flag = ScriptHost().mbThreadSwitch;
  const bool old = flag;
  flag = on;
  return old;
}

bool ScriptManager::IsThreadSwitchOn() { return ScriptHost().mbThreadSwitch; }

bool ScriptManager::SetTextMode(bool on) { return std::exchange(ScriptHost().mbTextMode, on); }

bool ScriptManager::IsTextMode() { return ScriptHost().mbTextMode; }
