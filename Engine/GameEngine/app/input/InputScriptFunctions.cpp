// The input script functions.
#include "app/input/InputScriptFunctions.h"

#include "Platform/KeyState/KeyState.h"
#include "Platform/RawInput/RawInput.h"
#include "app/Platform.h"
#include "app/input/Cursor.h"
#include "app/input/GamePad.h"
#include "app/input/InputMapper.h"
#include "resource/Handle.h"
#include "scene/agent/Agent.h"
#include "script/ScriptAgentArg.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVMAux.h"

namespace {

// The mapper the argument names (a resource name, "imap" put on it, or a
// script object holding a handle); null when it neither exists nor loads.
InputMapper* MapperArg(lua_State* L, int index) {
  Handle<InputMapper> handle = ScriptManager::GetHandle<InputMapper>(L, index);
  return handle.GetObject();
}

// A nil or non-numeric argument reads as 0, since lua_tonumber returns 0 for values it cannot
// convert; the result then passes through float before ScriptManager::TruncateNumber makes it an
// int.
int IntArg(lua_State* L, int index) { return ScriptManager::TruncateNumber(float(lua_tonumber(L, index))); }
// Lua counts only nil and false as false, so a number 0 or an empty string passed here reads as
// true.
bool BoolArg(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }
String NameArg(lua_State* L, int index) {
  // Only a real string is taken; lua_type is checked first so a number argument gives an empty
  // String instead of being converted.
  return lua_type(L, index) == LUA_TSTRING ? String(lua_tolstring(L, index, nullptr)) : String();
}

int InputGetInputCodeName(lua_State* L) {
  const String name = InputMapper::GetInputCodeName(IntArg(L, 1));
  // The name is already copied into a String, so clearing the stack first is harmless and leaves
  // the pushed name as the only return value.
  lua_settop(L, 0);
  lua_pushlstring(L, name.c_str(), name.size());
  return 1;
}

int IsJoystickXbox(lua_State* L) {
  lua_settop(L, 0);
  lua_pushboolean(L, GamePad::IsJoystickXbox());
  return 1;
}

int InputMapperIsActive(lua_State* L) {
  InputMapper* mapper = MapperArg(L, 1);
  lua_settop(L, 0);
  // An unknown or unloadable mapper answers false rather than raising an error.
  lua_pushboolean(L, mapper && mapper->IsActive());
  return 1;
}

int InputMapperGetActiveMapperNames(lua_State* L) {
  lua_settop(L, 0);
  // After lua_settop(L, 0) the new table sits at stack index 1, which is why lua_rawseti writes to
  // index 1.
  lua_createtable(L, 0, 0);
  int i = 1;
  // Names go in active-list order into a 1-based array, so the first active mapper's name is at
  // [1]; no active mappers give an empty table.
  for (InputMapper* m = InputMapper::ActiveList().GetHead(); m; m = LinkedList<InputMapper, 0>::Next(m)) {
    lua_pushlstring(L, m->mName.c_str(), m->mName.size());
    lua_rawseti(L, 1, i++);
  }
  return 1;
}

int InputMapperActivate(lua_State* L) {
  // With a single argument the mapper is activated; an explicit second argument counts by Lua
  // truth, so InputMapperActivate(m, nil) deactivates it.
  const bool active = lua_gettop(L) < 2 || BoolArg(L, 2);
  if (InputMapper* mapper = MapperArg(L, 1)) mapper->SetActive(active);
  lua_settop(L, 0);
  return 0;
}

int InputMapperDeactivate(lua_State* L) {
  if (InputMapper* mapper = MapperArg(L, 1)) mapper->SetActive(false);
  lua_settop(L, 0);
  return 0;
}

int InputMapperDeactivateAll(lua_State* L) {
  while (InputMapper* mapper = InputMapper::ActiveList().GetHead()) mapper->SetActive(false);
  lua_settop(L, 0);
  return 0;
}

int InputMapperAddHandler(lua_State* L) {
  InputMapper* mapper = MapperArg(L, 1);
  int ref = 0;
  if (!lua_isnoneornil(L, 2)) {
    // luaL_ref pops the copied value and stores it in the globals table, returning a positive
    // reference; a nil or missing argument leaves ref at 0 and takes nothing.
    lua_pushvalue(L, 2);
    ref = luaL_ref(L, LUA_GLOBALSINDEX);
  }
  if (!mapper || ref <= 0) {
    // Both failure cases go through the release, so a reference taken for a handler whose mapper
    // is unknown does not stay in the globals table.
    ScriptManager::ReleaseRef(ref);
    ScriptManager::PrintError("Invalid table or input mapper\n");
  } else {
    mapper->AddHandler(ref);
  }
  lua_settop(L, 0);
  return 0;
}

int InputMapperRemoveHandler(lua_State* L) {
  if (InputMapper* mapper = MapperArg(L, 1)) {
    int found = 0;
    // Each stored reference is fetched and compared by raw identity (no __eq metamethod); only the
    // first match is removed, so a handler added twice needs two calls.
    for (int ref : mapper->mHandlers) {
      lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
      const bool same = lua_rawequal(L, -1, 2) != 0;
      lua_pop(L, 1);
      if (same) {
        found = ref;
        break;
      }
    }
    // A found reference is never 0, because AddHandler is only given references above 0, so 0 here
    // means no handler matched.
    if (found) mapper->RemoveHandler(found);
  }
  lua_settop(L, 0);
  return 0;
}

int InputMapperClear(lua_State* L) {
  if (InputMapper* mapper = MapperArg(L, 1)) mapper->ClearMappings();
  lua_settop(L, 0);
  return 0;
}

int InputMapperAddEvent(lua_State* L) {
  if (InputMapper* mapper = MapperArg(L, 1)) {
    const int top = lua_gettop(L);
    // A nil override is a missing one: no override.
    mapper->AddMapping(IntArg(L, 2), top >= 3 ? IntArg(L, 3) : 0, top >= 4 ? NameArg(L, 4) : String(),
                       lua_isnoneornil(L, 5) ? -1 : IntArg(L, 5));
  }
  lua_settop(L, 0);
  return 0;
}

int InputMapperDeleteEvent(lua_State* L) {
  if (InputMapper* mapper = MapperArg(L, 1)) mapper->RemoveMapping(IntArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int InputMapperSetInput(lua_State* L) {
  if (InputMapper* mapper = MapperArg(L, 1)) mapper->SetMappingInputCode(IntArg(L, 2), IntArg(L, 3));
  lua_settop(L, 0);
  return 0;
}

int InputMapperSetEvent(lua_State* L) {
  if (InputMapper* mapper = MapperArg(L, 1)) mapper->SetMappingEvent(IntArg(L, 2), IntArg(L, 3));
  lua_settop(L, 0);
  return 0;
}

int InputMapperSetCallback(lua_State* L) {
  // A non-string name reaches SetMappingFunction as an empty String, which clears the mapping's
  // function.
  if (InputMapper* mapper = MapperArg(L, 1)) mapper->SetMappingFunction(IntArg(L, 2), NameArg(L, 3));
  lua_settop(L, 0);
  return 0;
}

int InputMapperSetControllerOverride(lua_State* L) {
  if (InputMapper* mapper = MapperArg(L, 1)) mapper->SetMappingControllerOverride(IntArg(L, 2), IntArg(L, 3));
  lua_settop(L, 0);
  return 0;
}

int InputMapperQueueEvent(lua_State* L) {
  const int code = IntArg(L, 1);
  const int state = IntArg(L, 2);
  // The agent is optional; with two arguments the queued event carries no agent.
  const Ptr<Agent> agent = lua_gettop(L) >= 3 ? ScriptGetAgentArg(L, 3) : Ptr<Agent>();
  // Codes outside 1..1026 are dropped without an error or a queued event.
  if (code >= 1 && code <= 1026) {
    float x = 0.0f, y = 0.0f;
    // Script events take cursor 0's position in normalized window coordinates, not a position the
    // script supplies.
    Cursor::GetNormalizedPosition(0, x, y);
    // Controller 4 marks the event as queued by a script.
    InputMapper::QueueRawEvent(code, state, x, y, agent.Get(), 4);
  }
  lua_settop(L, 0);
  return 0;
}

int InputPCIsVKeyPressed(lua_State* L) {
  // The script passes a virtual key, which is turned into an input code before the platform is
  // asked; with no platform the answer is false.
  const int code = plat::VirtualKeyToInputCode(IntArg(L, 1));
  Platform* platform = GetPlatform();
  lua_settop(L, 0);
  lua_pushboolean(L, platform && platform->IsVirtualKeyPressed(code));
  return 1;
}

int InputPCMouseButtonsAreSwapped(lua_State* L) {
  lua_settop(L, 0);
  lua_pushboolean(L, plat::GetSwapMouseButtons());
  return 1;
}

// No nunchuk and no vibration here: the arguments are read and dropped.
int InputEnableNunchuk(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}
int InputSetVibration(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

} // namespace

void RegisterInputScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"InputGetInputCodeName", InputGetInputCodeName, "input code: integer -> text"},
      {"IsJoystickXbox", IsJoystickXbox, "none -> boolean"},
      {"InputMapperIsActive", InputMapperIsActive, "input mapper -> boolean"},
      {"InputMapperGetActiveMapperNames", InputMapperGetActiveMapperNames, "none -> table of names"},
      {"InputMapperActivate", InputMapperActivate, "input mapper [, active: boolean = true] -> nothing"},
      {"InputMapperDeactivate", InputMapperDeactivate, "input mapper -> nothing"},
      {"InputMapperDeactivateAll", InputMapperDeactivateAll, "none -> nothing"},
      {"InputMapperAddHandler", InputMapperAddHandler, "input mapper, handler: function -> nothing"},
      {"InputMapperRemoveHandler", InputMapperRemoveHandler, "input mapper, handler: function -> nothing"},
      {"InputMapperClear", InputMapperClear, "input mapper -> nothing"},
      {"InputMapperAddEvent", InputMapperAddEvent,
       "input mapper, input code: integer [, event: integer = 0] [, callback: function name] [, controller override: "
       "integer = -1] -> nothing"},
      {"InputMapperDeleteEvent", InputMapperDeleteEvent, "input mapper, index: integer -> nothing"},
      {"InputMapperSetInput", InputMapperSetInput, "input mapper, index: integer, input code: integer -> nothing"},
      {"InputMapperSetEvent", InputMapperSetEvent, "input mapper, index: integer, event: integer -> nothing"},
      {"InputMapperSetCallback", InputMapperSetCallback,
       "input mapper, index: integer, callback: function name -> nothing"},
      {"InputMapperSetControllerOverride", InputMapperSetControllerOverride,
       "input mapper, index: integer, controller: integer -> nothing"},
      {"InputMapperQueueEvent", InputMapperQueueEvent,
       "input code: integer, state: integer (0 pressed, 1 released) [, agent] -> nothing"},
      {"InputPCIsVKeyPressed", InputPCIsVKeyPressed, "virtual key: integer -> boolean"},
      {"InputPCMouseButtonsAreSwapped", InputPCMouseButtonsAreSwapped, "none -> boolean"},
      {"InputEnableNunchuk", InputEnableNunchuk, "any... -> nothing"},
      {"InputSetVibration", InputSetVibration, "any... -> nothing"},
  };
  // All entries above are registered together under the input binding area.
  RegisterScriptFunctions(ScriptBindingArea::eInput, sFunctions);
}
