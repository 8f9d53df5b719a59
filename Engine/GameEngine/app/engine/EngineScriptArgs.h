#pragma once
// The small shapes the engine area's script functions share: those of
// every area (script/ScriptArgs.h) and the setters of one value.
#include "script/ScriptArgs.h"

namespace enginescript {

using namespace scriptargs;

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
