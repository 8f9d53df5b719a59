/*
 * Registers every engine-area theme's script functions by calling each theme's own registration in
 * turn.
 */
#include "app/engine/EngineScriptFunctions.h"

void RegisterEngineScriptFunctions() {
  RegisterEngineTimeScriptFunctions();
  RegisterEngineExecutionScriptFunctions();
  RegisterEngineIdentityScriptFunctions();
  RegisterEngineSystemScriptFunctions();
  RegisterEngineWindowScriptFunctions();
  RegisterEngineExitScriptFunctions();
}
