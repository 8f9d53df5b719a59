// The rules binding area: running rule sets and single rules.
#include "resource/HandleObjectInfo.h"
#include "scene/Rules.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

// The rule set named or held at index, loaded; null otherwise.
Rules* RulesArg(lua_State* L, int index) {
  Handle<Rules> rules = ScriptManager::GetHandle<Rules>(L, index, "rules");
  HandleObjectInfo* info = rules.GetHandleObjectInfo();
  // A value with no handle information yields null.
  if (!info) return nullptr;
  // The resource is loaded on demand before the object is fetched, and the object may still be
  // null afterwards.
  info->EnsureIsLoaded(String());
  return rules.GetObject();
}

// The rule held at index (an engine object or a rule resource), or null.
Rule* RuleArg(lua_State* L, int index) {
  MetaClassDescription* ruleType = GetMetaClassDescription<Rule>();
  Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, index);
  // Only script values of object kind with a live object are considered.
  if (!object || object->GetKind() != ScriptObject::eKind_Object || !object->GetObject()) return nullptr;
  // A Rule object passed directly is used as it is.
  if (object->GetObjectDescription() == ruleType) return static_cast<Rule*>(object->GetObject());
  if (object->GetObjectDescription() == GetMetaClassDescription<HandleObjectInfo>()) {
    HandleBase handle(static_cast<HandleObjectInfo*>(object->GetObject()));
    // A handle to a rule resource yields the rule it points to; a handle of any other type reports
    // a wrong object type and yields null.
    if (handle.GetTypeDescription() == ruleType) return static_cast<Rule*>(handle.GetHandleObjectPointer());
    ScriptManager::ReportWrongObjectType();
  }
  return nullptr;
}

int RulesExecute(lua_State* L) {
  Rules* rules = RulesArg(L, 1);
  lua_settop(L, 0);
  if (rules) rules->Execute();
  return lua_gettop(L);
}

int RulesSetActive(lua_State* L) {
  Rules* rules = RulesArg(L, 1);
  // A missing second argument reads as false and so deactivates the set.
  const bool active = lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  if (rules) rules->SetActive(active);
  return lua_gettop(L);
}

int RuleExecute(lua_State* L) {
  Rule* rule = RuleArg(L, 1);
  lua_settop(L, 0);
  if (rule) rule->Execute();
  return lua_gettop(L);
}

int RuleTestCondition(lua_State* L) {
  Rule* rule = RuleArg(L, 1);
  lua_settop(L, 0);
  // Without a rule the test counts as passed.
  lua_pushboolean(L, rule ? rule->TestConditions() : true);
  return lua_gettop(L);
}

int RulePerformActions(lua_State* L) {
  Rule* rule = RuleArg(L, 1);
  lua_settop(L, 0);
  // Conditions are not tested, but the rule must still be active for anything to happen.
  if (rule) rule->PerformActions();
  return lua_gettop(L);
}

// Accept their texts and do nothing.
int RulesEdit(lua_State* L) {
  // The arguments are dropped and no values are returned.
  lua_settop(L, 0);
  return lua_gettop(L);
}

int RulesAddAgentSelectionFilter(lua_State* L) {
  lua_settop(L, 0);
  return lua_gettop(L);
}

} // namespace

void RegisterRulesScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"RulesExecute", RulesExecute, "rules -> nothing"},
      {"RulesSetActive", RulesSetActive, "rules, active: boolean -> nothing"},
      {"RuleExecute", RuleExecute, "rule -> nothing"},
      {"RuleTestCondition", RuleTestCondition, "rule -> boolean (true without a rule)"},
      {"RulePerformActions", RulePerformActions, "rule -> nothing"},
      {"RulesEdit", RulesEdit, "any... -> nothing"},
      {"RulesAddAgentSelectionFilter", RulesAddAgentSelectionFilter, "any... -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eRules, sFunctions);
}
