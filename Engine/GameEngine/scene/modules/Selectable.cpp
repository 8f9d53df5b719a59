// Selectables: the list and its order rule, the key binding, picking and
// the single hit test; the module's hook and template.
#include "scene/modules/Selectable.h"

#include "core/Color.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/modules/ModuleObject.h"
#include "scene/modules/Trigger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

LinkedList<Selectable, 0>& AllSelectables() {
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

constexpr float kSegmentLength = 10000.0f;

// The pick ray of a view camera: from the camera agent's position along
// the direction through the pixel (made relative to the render viewport
// once).
struct PickRay {
  Vector3 origin, direction;
  Vector3 unit; // direction, normalised
  bool Set(Camera* camera, int32_t x, int32_t y) {
    Agent* cameraAgent = camera ? camera->GetAgent() : nullptr;
    Node* cameraNode = cameraAgent ? cameraAgent->GetNode() : nullptr;
    if (!cameraNode) return false;
    origin = cameraNode->GetGlobalPosition();
    direction = camera->ScreenPosToWorldDir(x, y);
    // A zero or broken direction leaves unit NaN: nothing is turned away
    // early then.
    unit = direction * (1.0f / direction.Length());
    return true;
  }
  // The segment of kSegmentLength units in the frame of a node.
  void ToLocal(Node* node, Vector3& start, Vector3& end) const {
    const Quaternion inverse = node->GetGlobalQuaternion().Conjugate();
    start = inverse.Rotate(origin - node->GetGlobalPosition());
    end = start + inverse.Rotate(direction) * kSegmentLength;
  }
};

// False only when the box test is sure to miss the pick ray from origin
// along unit, decided in world space at a fraction of the cost of taking
// the segment into the box's frame; most candidates of a pick end here. A
// point the box test accepts lies within the bounds on each axis, so within
// sqrt(radius2) of the node's origin in its frame and, the rotation being
// of unit length, in the world too: the ray's line passes that near the
// node. The test widens that well beyond the rounding of either path. A
// rotation shorter than 0.9999 squared (whose frame change enlarges the box
// as seen from the world) turns nothing away, nor do NaNs or infinities.
// Inline: a call in the walk's loop would send the ray to memory.
inline bool MayHit(const Vector3& origin, const Vector3& unit, Node* node, const BoundingBox& box) {
  using F4 = float __attribute__((vector_size(16)));
  static_assert(sizeof(BoundingBox) == 24 && sizeof(Quaternion) == 16);
  // The squared lengths of the bounds and of the rotation, summed in pairs
  // of lanes: (bounds, bounds, rotation, rotation).
  F4 low, rotation;
  std::memcpy(&low, &box, 16); // min x y z, max x
  const F4 high{box.mMax.y, box.mMax.z, 0.0f, 0.0f};
  // The same rounded difference the frame change starts from, negated.
  const Vector3 offset = node->GetGlobalPosition() - origin;
  std::memcpy(&rotation, &node->mGlobalQuat, 16); // made valid just above
  const F4 bounds = low * low + high * high;
  rotation *= rotation;
  F4 sums =
      __builtin_shufflevector(bounds, rotation, 0, 1, 4, 5) + __builtin_shufflevector(bounds, rotation, 2, 3, 6, 7);
  sums += __builtin_shufflevector(sums, sums, 1, 0, 3, 2);
  // At least the largest squared length of a point within the bounds.
  const float radius2 = sums[0];
  const float offset2 = offset.LengthSquared();
  const float along = Dot(offset, unit);
  // The squared distance from the line, less 1e-4 offset2: this path
  // rounds by below 1e-6 offset2. With (r + e)^2 <= 1.02 r^2 + 51 e^2 the
  // box test may then round by e up to 1e-3 |offset| (it rounds by some
  // 1e-6 |offset|); the 0.5% more on radius2 covers a rotation's length
  // down to 0.9999 squared.
  const bool outside = offset2 * 0.9999f - along * along > radius2 * 1.025f;
  const bool rigid = sums[2] >= 0.9999f;
  return !(outside & rigid);
}

// What a candidate's scene decides, kept while the walk stays in it: the
// scene is shown, within the filter, takes input, has a view camera and
// ranks no lower than the best hit so far, and its camera's pick ray is
// made. A hit only ever raises the best priority to the current scene's,
// so the decision holds until the scene changes.
struct SceneCheck {
  Scene* scene = nullptr;
  bool ready = false;
  Agent* cameraAgent = nullptr;
  int32_t priority = 0;
  Camera* rayCamera = nullptr;
  bool rayValid = false;
  PickRay ray;
  void Set(Scene* s, Scene* filter, int32_t bestPriority, int32_t x, int32_t y) {
    scene = s;
    ready = false;
    if (!s || s->IsHidden() || (filter && s != filter)) return;
    Camera* camera = s->GetViewCamera();
    if (!camera || !s->mbInputEnabled) return;
    cameraAgent = camera->GetAgent();
    priority = s->GetRenderPriority();
    if (priority < bestPriority) return;
    if (camera != rayCamera) {
      rayCamera = camera;
      rayValid = ray.Set(camera, x, y);
    }
    ready = rayValid;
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

Selectable::Selectable() : mbListed(true) { AllSelectables().PushFront(this); }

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
    AllSelectables().Remove(this);
  }
  mpAgent = nullptr;
}

const LinkedList<Selectable, 0>& Selectable::GetList() { return AllSelectables(); }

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
  AllSelectables().Remove(this);
  if (selectable) AllSelectables().PushFront(this);
  else AllSelectables().PushBack(this);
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

namespace {

// From s on, the candidates of a ready scene that are turned away without
// a call: the first that needs more (another scene, a world transform to
// bring up to date, a possible hit, the game-only stop) or null at the
// end. With no call in the loop the ray stays in registers.
Selectable* SkipSureMisses(Selectable* s, const SceneCheck& check, bool gameOnly) {
  const Vector3 origin = check.ray.origin, unit = check.ray.unit;
  for (; s; s = LinkedList<Selectable, 0>::Next(s)) {
    if (gameOnly && !s->mbGameSelectable) return s;
    Agent* agent = s->mpAgent.Get();
    if (!agent || agent->IsHidden()) continue;
    if (agent->GetScene() != check.scene) return s;
    Node* node = agent->GetNode();
    if (!node || agent == check.cameraAgent) continue;
    if (!node->IsGlobalTransformValid() || MayHit(origin, unit, node, s->mBoundingBox)) return s;
  }
  return nullptr;
}

} // namespace

Selectable* Selectable::PickAtScreenPos(int32_t x, int32_t y, bool gameOnly, Scene* filter) {
  int32_t bestPriority = -10000;
  float bestDistance = 10000000.0f;
  Selectable* result = nullptr;
  SceneCheck check;
  Selectable* s = AllSelectables().GetHead();
  while (s) {
    Selectable* candidate = s;
    s = LinkedList<Selectable, 0>::Next(s);
    if (gameOnly && !candidate->mbGameSelectable) break;
    Agent* agent = candidate->mpAgent.Get();
    if (!agent || agent->IsHidden()) continue;
    // Most candidates share the scene, so its checks and ray are made once.
    if (Scene* scene = agent->GetScene(); scene != check.scene) check.Set(scene, filter, bestPriority, x, y);
    if (!check.ready || check.cameraAgent == agent) continue;
    if (Node* node = agent->GetNode();
        node && MayHit(check.ray.origin, check.ray.unit, node, candidate->mBoundingBox)) {
      Vector3 start, end;
      check.ray.ToLocal(node, start, end);
      const float t = SegmentHitParameter(candidate->mBoundingBox, start, end);
      if (t != kMiss && (check.priority > bestPriority || t < bestDistance)) {
        result = candidate;
        bestDistance = t;
        bestPriority = check.priority;
      }
    }
    // The scene is still ready: the walk runs on through its sure misses.
    s = SkipSureMisses(s, check, gameOnly);
  }
  return result;
}

bool Selectable::IsHitAtScreenPos(int32_t x, int32_t y) const {
  Agent* agent = mpAgent.Get();
  Scene* scene = agent ? agent->GetScene() : nullptr;
  Node* node = agent ? agent->GetNode() : nullptr;
  PickRay ray;
  if (!node || !scene || !ray.Set(scene->GetViewCamera(), x, y)) return false;
  Vector3 start, end;
  ray.ToLocal(node, start, end);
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

bool SelectableModule::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

bool SelectableModule::GetAgentSelectionBox(lua_State* L, int index, BoundingBox& box) {
  const Ptr<Agent> agent = ScriptGetAgentArg(L, index);
  Selectable* selectable = Selectable::GetForAgent(agent.Get());
  if (!selectable) return false;
  box = selectable->mBoundingBox;
  return true;
}
