#include "core/StandInCalls.h"
#include "meta/MetaTypes.h"
#include "script/ScriptManager.h"

#include <set>
#include <string>

using standin::Record;

namespace {
String& BootScript() {
  static String name;
  return name;
}
bool gFailInitialize = false;
std::set<std::string>& Functions() {
  static std::set<std::string> names;
  return names;
}
} // namespace

void ScriptManagerStandIn::FailInitialize(bool fail) { gFailInitialize = fail; }
void ScriptManagerStandIn::DefineFunction(const char* name, bool defined) {
  if (defined) Functions().insert(name);
  else Functions().erase(name);
}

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
void ScriptManager::Update(float) { Record("ScriptManager::Update"); }
bool ScriptManager::HasFunction(const char* name) { return name && Functions().count(name) != 0; }
void ScriptManager::CallGlobalFunction(const char* name) {
  Record(std::string("ScriptManager::CallGlobalFunction ") + (name ? name : ""));
}
