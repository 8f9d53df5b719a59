#pragma once
// The small shapes the engine area's script functions share.
#include "core/String.h"
#include "script/ScriptManager.h"

namespace enginescript {

// A string argument, or the empty text when it is missing or no text.
inline String StringArg(lua_State* L, int index) {
  const char* text = lua_tostring(L, index);
  return text ? String(text) : String();
}
// A number argument converted toward zero, saturated at the 32-bit range.
inline int TruncatedArg(lua_State* L, int index) { return ScriptManager::TruncateNumber(lua_tonumber(L, index)); }
inline bool BoolArg(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

inline int PushBoolean(lua_State* L, bool value) {
  lua_settop(L, 0);
  lua_pushboolean(L, value);
  return 1;
}
inline int PushText(lua_State* L, const String& text) {
  lua_settop(L, 0);
  lua_pushlstring(L, text.c_str(), text.size());
  return 1;
}
inline int PushNumber(lua_State* L, float value) {
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}

// Does nothing with its arguments.
inline int Ignore(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}
// Does nothing and leaves its arguments, which come back as its results.
inline int Kept(lua_State* L) { return lua_gettop(L); }
// Setters of one value: read argument 1, clear the stack, hand it on.
template <void (*Set)(bool)>
int SetFromBool(lua_State* L) {
  const bool on = BoolArg(L, 1);
  lua_settop(L, 0);
  Set(on);
  return 0;
}
template <void (*Set)(const String&)>
int SetFromString(lua_State* L) {
  const String text = StringArg(L, 1);
  lua_settop(L, 0);
  Set(text);
  return 0;
}

inline int True(lua_State* L) { return PushBoolean(L, true); }
inline int False(lua_State* L) { return PushBoolean(L, false); }

// The end of a script function that hands the platform the calling script
// thread: the stack is cleared, call(thread) runs with the current thread
// (null outside any), and when that thread is sleeping afterwards the
// function yields; otherwise whatever the call pushed is the result.
template <class Call>
int CallWithThread(lua_State* L, Call&& call) {
  lua_settop(L, 0);
  Ptr<ScriptObject> thread(ScriptManager::GetCurrentThread());
  call(thread);
  if (thread && thread->IsThreadSleeping()) return ScriptManager::YieldThread(L);
  return lua_gettop(L);
}

} // namespace enginescript
