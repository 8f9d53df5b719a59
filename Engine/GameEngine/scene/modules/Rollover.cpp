// Rollovers: the cursor set's binding and lock; the module's hook and
// template.
#include "scene/modules/Rollover.h"

#include "core/Color.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "render/mesh/MeshTypes.h"
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/ModuleObject.h"

namespace {
// Built once on first use; the key callback and the template both use this same Symbol.
const Symbol& KeyCursorProps() {
  static const Symbol key("Rollover Cursor Props");
  return key;
}
} // namespace

// Nothing is reflected, so the description is left as given.
void Rollover::InitMetaClassDescription(MetaClassDescription&) {}

Rollover::Rollover() = default;
// The copy takes the agent and the cursor handle but registers no key callback.
Rollover::Rollover(const Rollover& other) : mpAgent(other.mpAgent), mhCursorProps(other.mhCursorProps) {}

// Callbacks registered with this object as owner are removed first, so a later key change cannot
// call into a destroyed rollover.
Rollover::~Rollover() {
  if (Agent* agent = mpAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  mhCursorProps.Clear();
  mpAgent = nullptr;
}

// A null agent, or one without properties, is stored but not bound. CallAllCallbacks(this)
// immediately runs SetCursorProps with the key's current value; the GetObject call that follows
// then loads the named set when the handle names one.
void Rollover::SetAgent(const Ptr<Agent>& agent) {
  mpAgent = agent;
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  props->AddKeyCallback(KeyCursorProps(),
                        new Method1<Rollover, Handle<PropertySet>, Ptr<Rollover>>(this, &Rollover::SetCursorProps));
  props->CallAllCallbacks(this);
  if (mhCursorProps.GetHandleObjectInfo()) mhCursorProps.GetObject();
}

Rollover* Rollover::GetForAgent(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<Rollover>(Symbol(), false) : nullptr;
}

void RolloverModule::SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  AddModuleObject<Rollover>(agent, moduleTemplate);
}

// On false, look is left as it was.
bool RolloverModule::FindRollover(Agent* agent, Handle<PropertySet>& look) {
  Rollover* rollover = Rollover::GetForAgent(agent);
  if (!rollover) return false;
  look = rollover->mhCursorProps;
  return true;
}

// Every key starts empty: no cursor set, no mesh, no text, and both colours opaque black.
void RolloverModule::CreateModuleProps(PropertySet& props) {
  const Handle<PropertySet> noSet;
  const Handle<D3DMesh> noMesh;
  const String noText;
  const Color black(0.0f, 0.0f, 0.0f, 1.0f);
  props.SetKeyValue(KeyCursorProps(), &noSet, true);
  props.SetKeyValue(Symbol("Rollover Mesh"), &noMesh, true);
  props.SetKeyValue(Symbol("Rollover Text"), &noText, true);
  props.SetKeyValue(Symbol("Rollover Text Color"), &black, true);
  props.SetKeyValue(Symbol("Rollover Text Background Color"), &black, true);
}

bool RolloverModule::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}
