#pragma once
#include "resource/Handle.h"
#include "scriptvm/ScriptVM.h"

class PropertySet;

// Pushes exactly one value: the handle as a typed script value (the
// property, game-logic and save-load areas answer sets this way).
void ScriptPushPropertySetHandle(lua_State* L, const Handle<PropertySet>& handle);
