#include "core/StandInCalls.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"

// No agent until the agents' script reader is built.
Ptr<Agent> ScriptGetAgentArg(lua_State*, int) {
  standin::Record("ScriptGetAgentArg");
  return nullptr;
}
