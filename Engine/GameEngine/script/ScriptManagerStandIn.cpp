// The script manager's start-up and pending-script calls, until the script
// loader exists: they record their calls (core/StandInCalls.h) and run no
// script.
#include "core/StandInCalls.h"
#include "script/ScriptManager.h"

#include <string>

using standin::Record;

namespace {
// The name lives in a function-local static, so the name stored by SetBootScript is what
// GetBootScript returns.
String& BootScript() {
  static String name;
  return name;
}
// When FailInitialize has set this, Initialize still records its call but returns false.
bool gFailInitialize = false;
} // namespace

void ScriptManagerStandIn::FailInitialize(bool fail) { gFailInitialize = fail; }

bool ScriptManager::Initialize() {
  Record("ScriptManager::Initialize");
  return !gFailInitialize;
}
void ScriptManager::SetBootScript(const String& name, bool loaded) {
  // The recorded text gains " restored" only when loaded is true: for example, name "boot" with
  // loaded true records "ScriptManager::SetBootScript boot restored".
  Record(std::string("ScriptManager::SetBootScript ") + name.c_str() + (loaded ? " restored" : ""));
  BootScript() = name;
  sbLoadedFlag = loaded;
}
const String& ScriptManager::GetBootScript() { return BootScript(); }
DCArray<String> ScriptManager::ExecuteNoThread(const String& text) {
  Record(std::string("ScriptManager::ExecuteNoThread ") + text.c_str());
  return {};
}
DCArray<String> ScriptManager::CallGlobalWithStrings(const char* function, const DCArray<String>& arguments) {
  std::string call = std::string("ScriptManager::CallGlobalWithStrings ") + function;
  // Each argument is appended in brackets, so function "F" with arguments "a" and "b" records
  // "ScriptManager::CallGlobalWithStrings F [a] [b]".
  for (int32_t i = 0; i < arguments.mSize; ++i) call += std::string(" [") + arguments[i].c_str() + "]";
  Record(call);
  return {};
}
void ScriptManager::Update(float) { Record("ScriptManager::Update"); }
void ScriptManager::CallGlobalFunction(const char* name) {
  // A null name records the prefix with nothing after it.
  Record(std::string("ScriptManager::CallGlobalFunction ") + (name ? name : ""));
}
