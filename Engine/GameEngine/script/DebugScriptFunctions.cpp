// The debug script functions: stubs, kept so that scripts written for
// development builds run unchanged.
#include "script/DebugScriptFunctions.h"

#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

namespace {

// Where traces would go in a development build; this build drops them.
void TraceOutput(const String& /*text*/, bool /*flag*/) {}

// The arguments come back as the results.
using scriptargs::Kept;

int ScriptTrace(lua_State* L) {
  if (lua_isstring(L, 1)) {
    const bool flag = lua_toboolean(L, 2) != 0;
    const String text(lua_tolstring(L, 1, nullptr));
    TraceOutput(text, flag);
  }
  lua_settop(L, 0);
  return 0;
}

int ScriptTrackZ7Object(lua_State* L) {
  Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, 1);
  lua_settop(L, 0);
  return 0;
}

int ScriptDisableStats(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

} // namespace

void RegisterDebugScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"Trace", ScriptTrace, "text, flag: boolean -> nothing"},
      {"BreakIntoDebugger", Kept, "any... -> its arguments"},
      {"ValidateMemory", Kept, "any... -> its arguments"},
      {"TrackZ7Object", ScriptTrackZ7Object, "object -> nothing"},
      {"DisableStats", ScriptDisableStats, "any... -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eDebug, sFunctions);
}
