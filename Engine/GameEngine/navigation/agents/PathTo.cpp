/*
 * Creates, binds and releases the path-to module. AttachToAgent makes one only for an agent that
 * carries the module template and has a node, then stores it as node object data under the empty
 * Symbol, where FromAgent looks. SetAgent registers one callback per key and fires them all, so
 * the members start from the current property values. The destructor removes those callbacks
 * before dropping the agent. CreateModuleProps supplies the default values the template file
 * holds.
 */
#include "navigation/agents/PathTo.h"

#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

void PathTo::InitMetaClassDescription(MetaClassDescription& d) {
  // One description per META_MEMBER listed below, five in all; the array size must match.
  static constinit MetaMemberDescription sMembers[5]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(PathTo, mEnablePathing), META_MEMBER(PathTo, mDistanceTraveled),
                  META_MEMBER(PathTo, mMaxPathLength), META_MEMBER(PathTo, mRadius), META_MEMBER(PathTo, mUseDir)});
}

PathTo::~PathTo() {
  // Each callback holds this object, so all of them are removed before it goes away; otherwise a
  // later key change would call into a destroyed module.
  if (Agent* agent = mpAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  mpAgent = nullptr;
}

PathTo* PathTo::FromAgent(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<PathTo>(Symbol(), false) : nullptr;
}

void PathTo::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  Node* node = agent->GetNode();
  if (!node) return;
  auto* module = new PathTo();
  module->SetAgent(agent);
  node->AddObjData(module, Symbol());
}

void PathTo::SetAgent(const Ptr<Agent>& agent) {
  mpAgent = agent;
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  props->AddKeyCallback(Symbol("Enable Pathing"),
                        new Method1<PathTo, bool, Ptr<PathTo>>(this, &PathTo::OnEnablePathing));
  props->AddKeyCallback(Symbol("Distance Traveled"),
                        new Method1<PathTo, float, Ptr<PathTo>>(this, &PathTo::OnDistanceTraveled));
  props->AddKeyCallback(Symbol("Max Path Length"),
                        new Method1<PathTo, float, Ptr<PathTo>>(this, &PathTo::OnMaxPathLength));
  props->AddKeyCallback(Symbol("Walk Radius"), new Method1<PathTo, float, Ptr<PathTo>>(this, &PathTo::OnWalkRadius));
  props->AddKeyCallback(Symbol("Use Direction"),
                        new Method1<PathTo, Vector3, Ptr<PathTo>>(this, &PathTo::OnUseDirection));
  // Fires the new callbacks once, so the members hold the agent's current values at once instead
  // of waiting for the next change.
  props->CallAllCallbacks(this);
}

void PathTo::CreateModuleProps(PropertySet& props) {
  const bool on = true;
  const float traveled = 0.0f, maxLength = 1000.0f, radius = 0.5f;
  const Vector3 forward(0.0f, 0.0f, 1.0f);
  // No PathTo member follows this key; it is only written into the template.
  props.SetKeyValue(Symbol("Enable Path To (script-enforced)"), &on, true);
  props.SetKeyValue(Symbol("Enable Pathing"), &on, true);
  props.SetKeyValue(Symbol("Distance Traveled"), &traveled, true);
  props.SetKeyValue(Symbol("Max Path Length"), &maxLength, true);
  props.SetKeyValue(Symbol("Walk Radius"), &radius, true);
  props.SetKeyValue(Symbol("Use Direction"), &forward, true);
}

bool PathTo::CreateModuleProps() {
  // Forwards to the overload above, so the written template holds exactly those defaults.
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}
