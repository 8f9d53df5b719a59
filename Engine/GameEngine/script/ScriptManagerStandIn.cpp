#include "core/StandInCalls.h"
#include "meta/MetaTypes.h"
#include "script/ScriptManager.h"

using standin::Record;

namespace {
String& BootScript() {
  static String name;
  return name;
}
bool gFailInitialize = false;
} // namespace

void ScriptManagerStandIn::FailInitialize(bool fail) { gFailInitialize = fail; }

bool ScriptManager::Initialize() {
  Record("ScriptManager::Initialize");
  return !gFailInitialize;
}
void ScriptManager::DestroyState() { Record("ScriptManager::DestroyState"); }
void ScriptManager::SetBootScript(const String& name, bool restored) {
  Record(std::string("ScriptManager::SetBootScript ") + name.c_str() + (restored ? " restored" : ""));
  BootScript() = name;
}
const String& ScriptManager::GetBootScript() { return BootScript(); }
DCArray<String> ScriptManager::ExecuteNoThread(const String& text) {
  Record(std::string("ScriptManager::ExecuteNoThread ") + text.c_str());
  return {};
}
DCArray<String> ScriptManager::CallGlobalWithStrings(const char* function, const DCArray<String>& arguments) {
  std::string call = std::string("ScriptManager::CallGlobalWithStrings ") + function;
  for (int32_t i = 0; i < arguments.mSize; ++i) call += std::string(" [") + arguments[i].c_str() + "]";
  Record(call);
  return {};
}
