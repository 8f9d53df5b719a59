#pragma once
// The small shapes script functions share: argument reads that never
// complain, and the pushes that end a function.
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector.h"
#include "script/ScriptManager.h"

namespace scriptargs {

// A string argument (a number as its text), or the empty text when it is
// missing or no text. Every byte is kept, a NUL too: a name is checked as
// the script gave it, never as the part before a NUL.
inline String StringArg(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return text ? String(text, length) : String();
}
// The one console line (on "ScriptError") for a name a script function
// refused or changed: the function, the name as given, why (a phrase of the
// shared name checks) and what was done instead, as in
// FileDelete: "x\0y" holds a NUL byte; nothing deleted
void ReportName(const char* function, const String& name, const char* why, const char* outcome);
// The name the running script function was called by ("Load"), or "A
// script function" when the call gives none (a pcall of it, say).
const char* CalledFunctionName(lua_State* L);
// True when why is null; otherwise the line above, and false.
inline bool NameTaken(const char* function, const String& name, const char* why, const char* outcome) {
  if (!why) return true;
  ReportName(function, name, why, outcome);
  return false;
}
// A number argument converted toward zero, saturated at the 32-bit range.
inline int TruncatedArg(lua_State* L, int index) { return ScriptManager::TruncateNumber(lua_tonumber(L, index)); }
inline bool BoolArg(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }
// A vector from (0, 0, 0) and a rotation from the identity, which an
// unreadable argument leaves them at (after the reader's message).
inline Vector3 VectorArg(lua_State* L, int index) {
  Vector3 v;
  ScriptManager::GetVector3(L, index, v);
  return v;
}
inline Quaternion RotationArg(lua_State* L, int index) {
  Quaternion q;
  ScriptManager::GetQuaternion(L, index, q);
  return q;
}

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
// Does nothing and answers nil.
inline int Nil(lua_State* L) {
  lua_settop(L, 0);
  lua_pushnil(L);
  return 1;
}
// Does nothing and leaves its arguments, which come back as its results.
inline int Kept(lua_State* L) { return lua_gettop(L); }

inline int True(lua_State* L) { return PushBoolean(L, true); }
inline int False(lua_State* L) { return PushBoolean(L, false); }

} // namespace scriptargs
