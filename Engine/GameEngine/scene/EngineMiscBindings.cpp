// The "engine-misc" binding area.
#include "scene/EngineMiscBindings.h"

#include "core/Timer.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

namespace {

// The last argument joins the callbacks every later agent set-up calls
// (nil joins as -1, which set-up skips). Without an argument nothing is
// added: a reference taken of an empty frame would pop below it.
int EngineAddOnAgentSetupCallback(lua_State* L) {
  if (lua_gettop(L) > 0) ScriptManager::AddAgentSetupCallback(luaL_ref(L, LUA_GLOBALSINDEX));
  lua_settop(L, 0);
  return 0;
}

int EngineGetFrameNumber(lua_State* L) {
  lua_settop(L, 0);
  lua_pushinteger(L, static_cast<lua_Integer>(FrameClock::GetFrameCount()));
  return 1;
}

int EngineFlushCache(lua_State* L) {
  lua_settop(L, 0);
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->UnloadAll();
  return 0;
}

} // namespace

void RegisterEngineMiscScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"EngineAddOnAgentSetupCallback", EngineAddOnAgentSetupCallback, "callback: function -> nothing"},
      {"EngineGetFrameNumber", EngineGetFrameNumber, "none -> integer"},
      {"EngineFlushCache", EngineFlushCache, "none -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eEngineMisc, sFunctions);
}
