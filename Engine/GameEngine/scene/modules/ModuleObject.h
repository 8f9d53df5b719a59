#pragma once
// The common shape of a module hook: when the agent descends from the
// module's template, a new object bound to the agent joins its node's
// object data under the empty Symbol.
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

// Each call adds one (T() then T::SetAgent(agent)); null when the agent
// does not descend from the template.
template <class T>
T* AddModuleObject(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return nullptr;
  auto* object = new T();
  object->SetAgent(agent);
  if (Node* node = agent->GetNode()) node->AddObjData(object, Symbol());
  return object;
}

// A render object of the agent's scene (T(scene) then T::SetAgent(agent,
// its property set)), unless the node has one already.
template <class T>
void AddModuleRenderObjectOnce(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  Node* node = agent->GetNode();
  if (!node || node->GetObjData<T>(Symbol(), false)) return;
  auto* object = new T(agent->GetScene());
  object->SetAgent(agent.Get(), agent->GetAgentProps());
  node->AddObjData(object, Symbol());
}
