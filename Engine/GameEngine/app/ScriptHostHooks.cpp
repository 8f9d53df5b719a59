/*
 * One process-wide hook record, made on first use; an unset hook answers null.
 */
#include "app/ScriptHostHooks.h"

ScriptHostHooks& GetScriptHostHooks() {
  static ScriptHostHooks sHooks;
  return sHooks;
}

lua_State* GetCurrentScriptCoroutineState() {
  const ScriptHostHooks& hooks = GetScriptHostHooks();
  return hooks.mCurrentCoroutineState ? hooks.mCurrentCoroutineState() : nullptr;
}
