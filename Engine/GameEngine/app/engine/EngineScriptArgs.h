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

} // namespace enginescript
