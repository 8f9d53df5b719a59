// Triggers: the list, the key binding, the frame step with its enter and
// exit test and callbacks; the module's hook and template.
#include "scene/modules/Trigger.h"

#include "core/Color.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/ModuleObject.h"
#include "scene/modules/Selectable.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

LinkedList<Trigger, 0>& AllTriggers() {
  static LinkedList<Trigger, 0> list;
  return list;
}

// The frame step's place: script callbacks run inside it and may destroy
// triggers and selectables (an agent set up again, a scene closed), so
// the destructors move these on instead of leaving them dangling.
struct Walk {
  Trigger* current = nullptr;
  bool currentGone = false;
  Trigger* nextTrigger = nullptr;
  Selectable* own = nullptr;
  Selectable* nextSelectable = nullptr;
};
Walk gWalk;

void* NewTrigger() { return new Trigger(); }
void DeleteTrigger(void* object) { delete static_cast<Trigger*>(object); }
void ConstructTrigger(void* memory) { new (memory) Trigger(); }
void CopyTrigger(void* memory, const void* source) { new (memory) Trigger(*static_cast<const Trigger*>(source)); }
void DestroyTrigger(void* object) { static_cast<Trigger*>(object)->~Trigger(); }

struct StringKey {
  const char* mpName;
  void (Trigger::*mpSetter)(const String&);
};
constexpr StringKey kStringKeys[] = {{"Trigger Entered Callback", &Trigger::SetEnteredCallback},
                                     {"Trigger Exited Callback", &Trigger::SetExitedCallback},
                                     {"Trigger Target Name", &Trigger::SetTargetName}};
constexpr const char* kEnabledKey = "Trigger Enabled";

Transform WorldTransform(Agent* agent) {
  Node* node = agent->GetNode();
  return node ? node->GetGlobalTransform() : Transform();
}

// std::fmax of two lengths (a NaN gives way to the other), without the
// library call it compiles to.
float LargerOf(float a, float b) { return (b > a || a != a) ? b : a; }

// The squared reach of a box as the oriented test measures it: the length
// of the farthest corner from the box's own origin, squared.
float ReachSquared(const BoundingBox& box) {
  return Vector3(LargerOf(std::fabs(box.mMin.x), std::fabs(box.mMax.x)),
                 LargerOf(std::fabs(box.mMin.y), std::fabs(box.mMax.y)),
                 LargerOf(std::fabs(box.mMin.z), std::fabs(box.mMax.z)))
      .LengthSquared();
}

// True when BoundingBox::IntersectsOriented is sure to answer false at its
// first step (the placements at least the two reaches apart), found without
// its three square roots or the other's whole placement; most pairs of a
// trigger step end here. (ra + rb)^2 <= 2 (ra^2 + rb^2), and 1e-4 more
// covers the rounding of its roots and sum; the squared distance is the
// one it takes the root of. NaNs and infinities never answer true.
bool SurelyApart(const BoundingBox& a, const Vector3& at, const BoundingBox& b, const Vector3& bt) {
  return (at - bt).LengthSquared() > (ReachSquared(a) + ReachSquared(b)) * 2.0002f;
}

} // namespace

void Trigger::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions{&NewTrigger,  &DeleteTrigger,  &ConstructTrigger,
                                                     &CopyTrigger, &DestroyTrigger, nullptr};
  d.mpFunctions = &kFunctions;
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Trigger, mEnteredCallback), META_MEMBER(Trigger, mExitedCallback),
                  META_MEMBER(Trigger, mTargetName), META_MEMBER(Trigger, mbEnabled)});
}

Trigger::Trigger() : mbListed(true) { AllTriggers().PushBack(this); }

Trigger::Trigger(const Trigger& other)
    : ListNode<Trigger, 0>(),
      mpAgent(other.mpAgent),
      mSelectablesInside(other.mSelectablesInside),
      mEnteredCallback(other.mEnteredCallback),
      mExitedCallback(other.mExitedCallback),
      mTargetName(other.mTargetName),
      mbEnabled(other.mbEnabled) {}

Trigger::~Trigger() {
  if (Agent* agent = mpAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  if (mbListed) {
    if (gWalk.nextTrigger == this) gWalk.nextTrigger = LinkedList<Trigger, 0>::Next(this);
    if (gWalk.current == this) gWalk.currentGone = true;
    AllTriggers().Remove(this);
  }
  mpAgent = nullptr;
}

const LinkedList<Trigger, 0>& Trigger::GetList() { return AllTriggers(); }

void Trigger::SetAgent(const Ptr<Agent>& agent) {
  mpAgent = agent;
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  for (const StringKey& key : kStringKeys)
    props->AddKeyCallback(Symbol(key.mpName), new Method1<Trigger, String, Ptr<Trigger>>(this, key.mpSetter));
  props->AddKeyCallback(Symbol(kEnabledKey), new Method1<Trigger, bool, Ptr<Trigger>>(this, &Trigger::SetEnabled));
  props->CallAllCallbacks(this);
}

bool Trigger::IsInside(const Selectable* selectable) const {
  return std::find(mSelectablesInside.begin(), mSelectablesInside.end(), selectable) != mSelectablesInside.end();
}

void Trigger::UpdateAll() {
  Scene::WalkGuard guard;
  for (Trigger* trigger = AllTriggers().GetHead(); trigger; trigger = gWalk.nextTrigger) {
    gWalk.nextTrigger = LinkedList<Trigger, 0>::Next(trigger);
    gWalk.current = trigger;
    gWalk.currentGone = false;
    Agent* agent = trigger->mpAgent.Get();
    // Without a box of its own a trigger has nothing to test with.
    Selectable* own = trigger->mbEnabled ? Selectable::GetForAgent(agent) : nullptr;
    Scene* scene = own ? agent->GetScene() : nullptr;
    if (!scene) continue;
    gWalk.own = own;
    if (!trigger->mTargetName.empty()) {
      Scene::AgentInfo* info = scene->FindAgentInfo(Symbol(trigger->mTargetName));
      if (Selectable* target = info ? Selectable::GetForAgent(info->mpAgent.Get()) : nullptr)
        trigger->TestSelectable(own, target);
    } else {
      // The trigger's own placement holds until a callback runs.
      Transform ownWorld = WorldTransform(agent);
      for (Selectable* other = Selectable::GetList().GetHead(); other && gWalk.own && !gWalk.currentGone;
           other = gWalk.nextSelectable) {
        gWalk.nextSelectable = LinkedList<Selectable, 0>::Next(other);
        Agent* otherAgent = other->mpAgent.Get();
        if (other == own || !otherAgent || otherAgent->GetScene() != scene) continue;
        if (trigger->Test(gWalk.own, ownWorld, other) && !gWalk.currentGone && trigger->mpAgent)
          ownWorld = WorldTransform(trigger->mpAgent.Get());
      }
    }
  }
  gWalk = Walk();
}

void Trigger::TestSelectable(Selectable* own, Selectable* other) {
  Agent* agent = mpAgent.Get();
  if (agent && other->mpAgent) Test(own, WorldTransform(agent), other);
}

bool Trigger::Test(Selectable* own, const Transform& ownWorld, Selectable* other) {
  Agent* otherAgent = other->mpAgent.Get();
  if (!otherAgent || !mpAgent) return false;
  const bool wasInside = IsInside(other);
  bool isInside = false;
  if (!otherAgent->IsHidden()) {
    Node* node = otherAgent->GetNode();
    const Vector3 at = node ? node->GetGlobalPosition() : Vector3();
    isInside =
        !SurelyApart(own->mBoundingBox, ownWorld.mTrans, other->mBoundingBox, at) &&
        BoundingBox::IntersectsOriented(own->mBoundingBox, ownWorld, other->mBoundingBox, WorldTransform(otherAgent));
  }
  if (isInside == wasInside) return false;
  if (isInside) mSelectablesInside.push_back(other);
  else mSelectablesInside.erase(std::find(mSelectablesInside.begin(), mSelectablesInside.end(), other));
  FireCallback(other, isInside);
  return true;
}

void Trigger::FireCallback(Selectable* other, bool entered) {
  Ptr<Agent> otherAgent = other->mpAgent;
  Ptr<Agent> agent = mpAgent;
  if (!otherAgent || !agent) return;
  const String& name = entered ? mEnteredCallback : mExitedCallback;
  if (!name.empty()) {
    if (!ScriptManager::HasFunction(name)) return;
    if (!mTargetName.empty()) {
      ScriptManager::CallWithObjects(name, ScriptManager::GetAgentPtrScriptObject(agent), nullptr);
    } else {
      ScriptManager::CallWithObjects(name, ScriptManager::GetAgentPtrScriptObject(otherAgent),
                                     ScriptManager::GetAgentPtrScriptObject(agent));
    }
    return;
  }
  const String defaultName = otherAgent->GetName() + (entered ? "Entered" : "Exited") + agent->GetName();
  if (ScriptManager::HasFunction(defaultName)) ScriptManager::CallWithObjects(defaultName, nullptr, nullptr);
}

void Trigger::ForgetAgent(Agent* agent) {
  Selectable* selectable = Selectable::GetForAgent(agent);
  if (!selectable) return;
  for (Trigger* t = AllTriggers().GetHead(); t; t = LinkedList<Trigger, 0>::Next(t)) {
    if (t->mpAgent.Get() == agent) continue;
    auto& inside = t->mSelectablesInside;
    inside.erase(std::remove(inside.begin(), inside.end(), selectable), inside.end());
  }
}

void Trigger::ForgetSelectable(Selectable* selectable) {
  if (gWalk.nextSelectable == selectable) gWalk.nextSelectable = LinkedList<Selectable, 0>::Next(selectable);
  if (gWalk.own == selectable) gWalk.own = nullptr;
  for (Trigger* t = AllTriggers().GetHead(); t; t = LinkedList<Trigger, 0>::Next(t)) {
    auto& inside = t->mSelectablesInside;
    inside.erase(std::remove(inside.begin(), inside.end(), selectable), inside.end());
  }
}

void Trigger::ClearAllInside() {
  for (Trigger* t = AllTriggers().GetHead(); t; t = LinkedList<Trigger, 0>::Next(t)) t->mSelectablesInside.clear();
}

// ------------------------------------------------------------ the module

void TriggerModule::SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  AddModuleObject<Trigger>(agent, moduleTemplate);
}

void TriggerModule::CreateModuleProps(PropertySet& props) {
  const bool game = false, enabled = true;
  const Color color(1.0f, 0.25f, 0.25f, 1.0f);
  const Vector3 max(0.5f, 0.25f, 0.5f), min(-0.5f, 0.0f, -0.5f);
  const String empty;
  props.SetKeyValue(Symbol("Game Selectable"), &game, true);
  props.SetKeyValue(Symbol("Selection Color"), &color, true);
  props.SetKeyValue(Symbol("Extents Max"), &max, true);
  props.SetKeyValue(Symbol("Extents Min"), &min, true);
  for (const auto& key : kStringKeys) props.SetKeyValue(Symbol(key.mpName), &empty, true);
  props.SetKeyValue(Symbol(kEnabledKey), &enabled, true);
  props.AddParent(Handle<PropertySet>(String(SelectableModule::kTemplateName)), false);
}

bool TriggerModule::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}
