// Selectables: the list and its order rule, the key binding, picking and
// the single hit test; the module's hook and template.
#include "scene/modules/Selectable.h"

#include "core/Color.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/modules/ModuleObject.h"
#include "scene/modules/Trigger.h"

#include <algorithm>
#include <new>

namespace {

LinkedList<Selectable, 0>& AllOfThem() {
  static LinkedList<Selectable, 0> list;
  return list;
}

const Symbol& KeyExtentsMin() {
  static const Symbol key("Extents Min");
  return key;
}
const Symbol& KeyExtentsMax() {
  static const Symbol key("Extents Max");
  return key;
}
const Symbol& KeyGameSelectable() {
  static const Symbol key("Game Selectable");
  return key;
}

void* NewSelectable() { return new Selectable(); }
void DeleteSelectable(void* object) { delete static_cast<Selectable*>(object); }
void ConstructSelectable(void* memory) { new (memory) Selectable(); }
void CopySelectable(void* memory, const void* source) {
  new (memory) Selectable(*static_cast<const Selectable*>(source));
}
void DestroySelectable(void* object) { static_cast<Selectable*>(object)->~Selectable(); }

// The pick ray of a view camera: from the camera agent's position along
// the direction through the pixel (made relative to the render viewport
// once).
struct PickRay {
  Vector3 origin, direction;
  bool Set(Camera* camera, int32_t x, int32_t y) {
    Agent* cameraAgent = camera ? camera->GetAgent() : nullptr;
    Node* cameraNode = cameraAgent ? cameraAgent->GetNode() : nullptr;
    if (!cameraNode) return false;
    origin = cameraNode->GetGlobalPosition();
    direction = camera->ScreenPosToWorldDir(x, y);
    return true;
  }
  // The segment of 10000 units in the frame of an agent's node.
  bool ToLocal(Agent* agent, Vector3& start, Vector3& end) const {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return false;
    const Quaternion inverse = node->GetGlobalQuaternion().Conjugate();
    start = inverse.Rotate(origin - node->GetGlobalPosition());
    end = start + inverse.Rotate(direction) * 10000.0f;
    return true;
  }
};

constexpr float kMiss = 2.0f;

} // namespace

void Selectable::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions{&NewSelectable,  &DeleteSelectable,  &ConstructSelectable,
                                                     &CopySelectable, &DestroySelectable, nullptr};
  d.mpFunctions = &kFunctions;
  static constinit MetaMemberDescription sMembers[3]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Selectable, mbGameSelectable), META_MEMBER(Selectable, mSelectionOrder),
                  META_MEMBER(Selectable, mBoundingBox)});
}

Selectable::Selectable() : mbListed(true) { AllOfThem().PushFront(this); }

Selectable::Selectable(const Selectable& other)
    : ListNode<Selectable, 0>(),
      mBoundingBox(other.mBoundingBox),
      mpAgent(other.mpAgent),
      mSelectionOrder(other.mSelectionOrder),
      mbGameSelectable(other.mbGameSelectable) {}

Selectable::~Selectable() {
  if (Agent* agent = mpAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  if (mbListed) {
    Trigger::ForgetSelectable(this);
    AllOfThem().Remove(this);
  }
  mpAgent = nullptr;
}

const LinkedList<Selectable, 0>& Selectable::GetList() { return AllOfThem(); }

void Selectable::SetAgent(const Ptr<Agent>& agent) {
  mpAgent = agent;
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  props->AddKeyCallback(KeyExtentsMin(),
                        new Method1<Selectable, Vector3, Ptr<Selectable>>(this, &Selectable::SetExtentsMin));
  props->AddKeyCallback(KeyExtentsMax(),
                        new Method1<Selectable, Vector3, Ptr<Selectable>>(this, &Selectable::SetExtentsMax));
  props->AddKeyCallback(KeyGameSelectable(),
                        new Method1<Selectable, bool, Ptr<Selectable>>(this, &Selectable::SetGameSelectable));
  props->CallAllCallbacks(this);
}

void Selectable::SetGameSelectable(bool selectable) {
  if (selectable == mbGameSelectable) return;
  mbGameSelectable = selectable;
  if (!mbListed) return;
  AllOfThem().Remove(this);
  if (selectable) AllOfThem().PushFront(this);
  else AllOfThem().PushBack(this);
}

float Selectable::SegmentHitParameter(const BoundingBox& box, const Vector3& start, const Vector3& end) {
  // Per axis: -1 below the box, 1 above it, 0 between (bounds included).
  int s[3], e[3];
  for (int a = 0; a < 3; ++a) {
    s[a] = start[a] < box.mMin[a] ? -1 : (start[a] > box.mMax[a] ? 1 : 0);
    e[a] = end[a] < box.mMin[a] ? -1 : (end[a] > box.mMax[a] ? 1 : 0);
  }
  if (s[0] == 0 && s[1] == 0 && s[2] == 0) return kMiss;
  if (e[0] == 0 && e[1] == 0 && e[2] == 0) return 1.0f;
  for (int a = 0; a < 3; ++a)
    if (s[a] != 0 && s[a] == e[a]) return kMiss;
  float best = kMiss;
  for (int a = 0; a < 3; ++a) {
    for (int side = -1; side <= 1; side += 2) {
      // The face's plane lies between them when exactly one is outside it.
      if ((s[a] == side) == (e[a] == side)) continue;
      const float plane = side < 0 ? box.mMin[a] : box.mMax[a];
      const float t = (plane - start[a]) / (end[a] - start[a]);
      bool within = true;
      for (int k = 0; k < 3 && within; ++k) {
        if (k == a) continue;
        const float c = start[k] + (end[k] - start[k]) * t;
        within = c >= box.mMin[k] && c <= box.mMax[k];
      }
      if (within && t < best) best = t;
    }
  }
  return best;
}

Selectable* Selectable::PickAtScreenPos(int32_t x, int32_t y, bool gameOnly, Scene* filter) {
  int32_t bestPriority = -10000;
  float bestDistance = 10000000.0f;
  Selectable* result = nullptr;
  PickRay ray;
  Camera* rayCamera = nullptr;
  bool rayValid = false;
  for (Selectable* s = AllOfThem().GetHead(); s; s = LinkedList<Selectable, 0>::Next(s)) {
    if (gameOnly && !s->mbGameSelectable) break;
    Agent* agent = s->mpAgent.Get();
    if (!agent || agent->IsHidden()) continue;
    Scene* scene = agent->GetScene();
    if (!scene || scene->IsHidden() || (filter && scene != filter)) continue;
    Camera* camera = scene->GetViewCamera();
    if (!camera || camera->GetAgent() == agent || !scene->mbInputEnabled) continue;
    const int32_t priority = scene->GetRenderPriority();
    if (priority < bestPriority) continue;
    // Most candidates share the scene, so its ray is made once.
    if (camera != rayCamera) {
      rayCamera = camera;
      rayValid = ray.Set(camera, x, y);
    }
    Vector3 start, end;
    if (!rayValid || !ray.ToLocal(agent, start, end)) continue;
    const float t = SegmentHitParameter(s->mBoundingBox, start, end);
    if (t == kMiss) continue;
    if (priority > bestPriority || t < bestDistance) {
      result = s;
      bestDistance = t;
      bestPriority = priority;
    }
  }
  return result;
}

bool Selectable::IsHitAtScreenPos(int32_t x, int32_t y) const {
  Agent* agent = mpAgent.Get();
  Scene* scene = agent ? agent->GetScene() : nullptr;
  PickRay ray;
  Vector3 start, end;
  if (!scene || !ray.Set(scene->GetViewCamera(), x, y) || !ray.ToLocal(agent, start, end)) return false;
  return SegmentHitParameter(mBoundingBox, start, end) != kMiss;
}

Selectable* Selectable::GetForAgent(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
}

// ------------------------------------------------------------ the module

void SelectableModule::SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  Selectable* selectable = AddModuleObject<Selectable>(agent, moduleTemplate);
  if (!selectable) return;
  // Only here: later key changes store the extents as they come.
  BoundingBox& box = selectable->mBoundingBox;
  for (int a = 0; a < 3; ++a) box.mMax[a] = std::max(box.mMax[a], box.mMin[a] + 0.001f);
}

void SelectableModule::CreateModuleProps(PropertySet& props) {
  const Vector3 min(-0.5f, -0.5f, -0.5f), max(0.5f, 0.5f, 0.5f);
  const Color color(1.0f, 1.0f, 0.0f, 1.0f);
  const bool game = true;
  props.SetKeyValue(KeyExtentsMin(), &min, true);
  props.SetKeyValue(KeyExtentsMax(), &max, true);
  props.SetKeyValue(Symbol("Selection Color"), &color, true);
  props.SetKeyValue(KeyGameSelectable(), &game, true);
}

bool SelectableModule::GetAgentSelectionBox(lua_State* L, int index, BoundingBox& box) {
  const Ptr<Agent> agent = ScriptGetAgentArg(L, index);
  Selectable* selectable = Selectable::GetForAgent(agent.Get());
  if (!selectable) return false;
  box = selectable->mBoundingBox;
  return true;
}
