// The after-effect module's object, hook and template; the dialog module's
// empty hook and template.
#include "scene/modules/AfterEffect.h"

#include "core/runtime/Callbacks.h"
#include "dialog/ids/DialogTypes.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/ModuleObject.h"

namespace {

// A function-local static, so the list is built on first use rather than depending on the order in
// which translation units are initialized.
LinkedList<AfterEffect, 0>& AllOfThem() {
  static LinkedList<AfterEffect, 0> list;
  return list;
}

const Symbol& KeySelectable() {
  static const Symbol key("Selectable");
  return key;
}

} // namespace

void AfterEffect::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(AfterEffect, mSelectable)});
}

// Only this constructor sets mbListed. A copy leaves it false, so the destructor unlinks only
// objects that were actually pushed onto the list.
AfterEffect::AfterEffect() : mbListed(true) { AllOfThem().PushBack(this); }

AfterEffect::AfterEffect(const AfterEffect& other)
    : ListNode<AfterEffect, 0>(), mpAgent(other.mpAgent), mSelectable(other.mSelectable) {}

AfterEffect::~AfterEffect() {
  // Drops the callbacks registered for this object, such as the one SetAgent adds for
  // "Selectable", so the property set cannot call back into a destroyed object.
  if (Agent* agent = mpAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  if (mbListed) AllOfThem().Remove(this);
  mpAgent = nullptr;
}

const LinkedList<AfterEffect, 0>& AfterEffect::GetList() { return AllOfThem(); }

void AfterEffect::SetAgent(const Ptr<Agent>& agent) {
  mpAgent = agent;
  // With a null agent, or an agent whose property set is not loaded, only mpAgent is stored and no
  // key is bound.
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  // Each change to the agent's "Selectable" key is routed to SetSelectable.
  props->AddKeyCallback(KeySelectable(),
                        new Method1<AfterEffect, bool, Ptr<AfterEffect>>(this, &AfterEffect::SetSelectable));
  // Delivers the current key values right away, so mSelectable matches the key without waiting for
  // a change.
  props->CallAllCallbacks(this);
}

void AfterEffectModule::SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  AddModuleObject<AfterEffect>(agent, moduleTemplate);
}

void AfterEffectModule::CreateModuleProps(PropertySet& props) {
  const bool off = false;
  // Template default: agents are not selectable unless the key is changed.
  props.SetKeyValue(KeySelectable(), &off, true);
}

bool AfterEffectModule::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

void DialogModule::SetupModule(const Ptr<Agent>&, const Handle<PropertySet>&) {}

void DialogModule::CreateModuleProps(PropertySet& props) {
  const Handle<DialogResource> none;
  const String name("default"), branch;
  // Every dialog key gets a default value, but SetupModule attaches nothing that reads them.
  props.SetKeyValue(Symbol("Dialog Resource"), &none, true);
  props.SetKeyValue(Symbol("Dialog Name"), &name, true);
  props.SetKeyValue(Symbol("Dialog Branch"), &branch, true);
}

bool DialogModule::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}
