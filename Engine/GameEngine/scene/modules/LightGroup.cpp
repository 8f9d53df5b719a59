// Light groups, the instances bound to them, and light selection.
#include "scene/modules/LightGroup.h"

#include "core/TempBuffer.h"
#include "meta/MetaBuilder.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderViews.h"
#include "render/objects/RenderObjectInterface.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/modules/Camera.h"
#include "scene/modules/LightInstance.h"

#include <algorithm>
#include <cfloat>
#include <new>

// ---------------------------------------------------------------- instance

namespace {

// A function-local static is built on the first call, so instance constructors do not depend on
// the order in which other files' globals are made.
const Symbol& DefaultGroupName() {
  static const Symbol name("default");
  return name;
}

} // namespace

LightGroupInstance::LightGroupInstance()
    : mGroupName(DefaultGroupName()),
      mBoundingBox(Vector3(FLT_MAX, FLT_MAX, FLT_MAX), Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX)) {}

// The copy gets fresh list links, and neither the group pointer nor the selected lights are
// copied. It starts outside every group's list.
LightGroupInstance::LightGroupInstance(const LightGroupInstance& other)
    : ShaderParams(other),
      ListNode<LightGroupInstance, 0>(),
      mbLightsDirty(other.mbLightsDirty),
      mGroupName(other.mGroupName),
      mBoundingSphere(other.mBoundingSphere),
      mBoundingBox(other.mBoundingBox) {}

LightGroupInstance& LightGroupInstance::operator=(const LightGroupInstance& other) {
  if (this == &other) return *this;
  // Leaves its own group's list first. It does not join the other instance's group.
  Detach();
  mbLightsDirty = other.mbLightsDirty;
  mGroupName = other.mGroupName;
  mBoundingSphere = other.mBoundingSphere;
  mBoundingBox = other.mBoundingBox;
  return *this;
}

LightGroupInstance::~LightGroupInstance() { Detach(); }

void LightGroupInstance::SetGroup(LightGroup* group) {
  // Leaves the old group before joining the new one, so an instance is in at most one list. A null
  // group leaves it unbound.
  Detach();
  mpGroup = group;
  if (group) group->AddInstance(this);
}

void LightGroupInstance::Detach() {
  if (!mpGroup) return;
  mpGroup->RemoveInstance(this);
  mpGroup = nullptr;
  Reset();
}

void LightGroupInstance::ForgetGroup() {
  // Unlike Detach, this does not touch the group's list. Only the destructor of a group that
  // empties its own list calls it.
  mpGroup = nullptr;
  Reset();
}

void LightGroupInstance::Reset() {
  for (LightSlot& slot : mLightSlots) slot = LightSlot();
  mExtraLights.clear();
  mDirectionalLights.clear();
  mpAmbientLight = nullptr;
}

// The spot lights are collected from the group at call time and are not kept on the instance. A
// null instance returns false and leaves the view untouched.
bool LightGroupInstance::FillRenderView(LightGroupInstance* instance, LightGroupRenderView& view) {
  if (!instance) return false;
  for (int i = 0; i < 4; ++i) {
    view.mpSlots[i] = instance->mLightSlots[i].mpLight;
    view.mWeights[i] = instance->mLightSlots[i].mFade;
  }
  view.mPointLights.assign(instance->mExtraLights.begin(), instance->mExtraLights.end());
  view.mDirectionalLights.assign(instance->mDirectionalLights.begin(), instance->mDirectionalLights.end());
  view.mSpotLights.clear();
  if (instance->mpGroup) instance->mpGroup->CollectSpotLights(view.mSpotLights);
  view.mpAmbient = instance->mpAmbientLight;
  view.mSphereCenter = instance->mBoundingSphere.mCenter;
  view.mSphereRadius = instance->mBoundingSphere.mRadius;
  return true;
}

// ------------------------------------------------------------------- group

LightGroup::~LightGroup() {
  // Every binding is cleared first, while the links are still walked. The list is emptied
  // afterwards.
  for (LightGroupInstance* i = mInstances.GetHead(); i; i = LinkedList<LightGroupInstance, 0>::Next(i))
    i->ForgetGroup();
  while (LightGroupInstance* i = mInstances.GetHead()) mInstances.Remove(i);
  mLights.clear();
}

void LightGroup::AddLight(LightInstance* light) {
  mLights.push_back(light);
  NotifyChanged(2);
}

void LightGroup::RemoveLight(LightInstance* light) {
  if (std::find(mLights.begin(), mLights.end(), light) == mLights.end()) return;
  // list::remove drops every copy, so a light added twice goes in one call.
  mLights.remove(light);
  NotifyChanged(2);
}

void LightGroup::NotifyChanged(int kind) {
  for (LightGroupInstance* i = mInstances.GetHead(); i; i = LinkedList<LightGroupInstance, 0>::Next(i))
    i->SetDirty(kind);
}

void LightGroup::AddInstance(LightGroupInstance* instance) { mInstances.PushBack(instance); }

void LightGroup::RemoveInstance(LightGroupInstance* instance) {
  // An instance in the middle with a missing link is in no list of ours.
  const auto& links = static_cast<const ListNode<LightGroupInstance, 0>&>(*instance);
  // The head and the tail are let through here, since each has one null link even while in this
  // list.
  if (instance != mInstances.GetHead() && instance != mInstances.GetTail() && (!links.mpPrev || !links.mpNext)) return;
  mInstances.Remove(instance);
}

bool LightGroup::HasShadowLight() const {
  for (const LightInstance* light : mLights) {
    const int32_t type = light->mLightType.mLightType;
    if (type == 3 || type == 4) return true;
  }
  return false;
}

bool LightGroup::HasSpotLight() const {
  for (const LightInstance* light : mLights) {
    const int32_t type = light->mLightType.mLightType;
    if (type == 5 || type == 6) return true;
  }
  return false;
}

void LightGroup::CollectSpotLights(std::vector<LightInstance*>& out) const {
  // Clears the output first. The lights keep the order of mLights.
  out.clear();
  for (LightInstance* light : mLights) {
    const int32_t type = light->mLightType.mLightType;
    if (type == 5 || type == 6) out.push_back(light);
  }
}

// --------------------------------------------------------------- selection

namespace {

// Floors the range so FallOff never divides by zero. Example: min = max = 5 gives a range of
// 0.001.
constexpr float kSmallestRange = 0.001f;
// Shorter vectors come back unnormalized. A zero vector stays zero and so gives a dot product of
// 0.
constexpr float kSmallestLength = 1e-20f;

// A type, not a function: the sort then inlines the comparison, which is
// most of a selection's time at a hundred lights.
struct RanksBefore {
  bool operator()(const LightRank& a, const LightRank& b) const {
    // Key lights come first, then higher weight. std::sort is not stable, so equal records end up
    // in any order.
    if (a.mbKeyLight != b.mbKeyLight) return a.mbKeyLight;
    return a.mWeight > b.mWeight;
  }
};

// Inlined: a call in the selection loop makes every float in it go through
// memory.
[[gnu::always_inline]] inline Vector3 NormalizedIfLong(const Vector3& v) {
  const float length = v.Length();
  return length >= kSmallestLength ? v / length : v;
}

// The result is 1 up to mMinDistance and falls quadratically to 0 at min + range. Example: min 2,
// range 8 and x = 6 give (1 − 4/8)² = 0.25.
float FallOff(const LightInstance& light, float range, float x) {
  const float beyond = std::max(0.0f, x - light.mMinDistance);
  const float a = std::max(0.0f, 1.0f - beyond / range);
  return a * a;
}

// A positive colour correction counts as lit on its own. Otherwise the light needs positive
// intensity and dimmer and a non-black colour. Black means rgb 0 with alpha exactly 1.
bool IsLit(const LightInstance& light) {
  if (!light.mbTurnedOn) return false;
  if (light.mColorCorrection > 0.0f) return true;
  const Color& c = light.mColor;
  const bool black = c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && c.a == 1.0f;
  return light.mIntensity > 0.0f && light.mDimmer > 0.0f && !black;
}

// The work arrays of one selection: room for n + 1 records each, from the
// scratch buffer. Only appended records are ever read, so none is cleared.
class RankArray {
public:
  // Capacity is one record more than the group's lights. Each light is appended to at most one
  // array, at most once.
  explicit RankArray(size_t capacity) : mBlock(capacity * sizeof(LightRank)) {
    mpRanks = static_cast<LightRank*>(mBlock.Get());
  }
  void Append(LightInstance* light, float weight) {
    new (mpRanks + mCount++) LightRank{light, weight, light->mbKeyLight};
  }
  // Appends to out rather than replacing it. The caller clears out beforehand.
  void SortAndCopy(std::vector<LightRank>& out, size_t limit) {
    std::sort(mpRanks, mpRanks + mCount, RanksBefore());
    out.insert(out.end(), mpRanks, mpRanks + std::min(mCount, limit));
  }

private:
  TempBuffer mBlock;
  LightRank* mpRanks;
  size_t mCount = 0;
};

// Makes set hold exactly the given lights. A selection mostly comes back
// the same frame after frame: the set is then kept as it is rather than
// freeing and making again one node per light.
void AssignLights(Set<LightInstance*>& set, std::vector<LightInstance*>& lights) {
  // Sorting by the set's own order and removing duplicates lets the vector be compared with the
  // set element by element. The caller's vector is changed.
  std::sort(lights.begin(), lights.end(), set.key_comp());
  lights.erase(std::unique(lights.begin(), lights.end()), lights.end());
  if (set.size() == lights.size() && std::equal(set.begin(), set.end(), lights.begin())) return;
  set.clear();
  set.insert(lights.begin(), lights.end());
}

} // namespace

void LightGroup::SelectLights(const Vector3& center, float radius, const Vector3& eye, LightInstance* preferred,
                              std::vector<LightRank>& points, std::vector<LightRank>& directionals,
                              std::vector<LightRank>& simples, LightInstance*& ambient) const {
  const size_t n = mLights.size() + 1;
  RankArray point(n), directional(n), simple(n);
  // eye − center is used as the view direction. A zero vector stays zero, which makes every point
  // light's facing 0.25.
  const Vector3 view = NormalizedIfLong(eye - center);
  LightInstance* nearest = nullptr;
  float nearestSquared = 0.0f;
  for (LightInstance* light : mLights) {
    if (!IsLit(*light)) continue;
    const Color& c = light->mColor;
    const float brightness = (0.59f * c.g + 0.3f * c.r + 0.11f * c.b) * light->mIntensity * light->mDimmer;
    const int32_t type = light->mLightType.mLightType;
    if (type == 0) {
      directional.Append(light, brightness);
    } else if (type == 1 || type == 7) {
      const Vector3 position = light->GetPosition();
      const float distance = (center - position).Length();
      // A light is skipped when its max distance does not reach the sphere's nearest point.
      if (light->mMaxDistance < distance - radius) continue;
      if (type == 7) {
        simple.Append(light, brightness);
        continue;
      }
      const float range = std::max(light->mMaxDistance - light->mMinDistance, kSmallestRange);
      const float reach =
          (FallOff(*light, range, distance - radius / 2.0f) + FallOff(*light, range, distance + radius / 2.0f)) / 2.0f;
      // A negative wrap-around gives weight 0, but the light is still ranked.
      const float wrapped = light->mWrapAround < 0.0f ? 0.0f : light->mWrapAround + brightness;
      const float specular = 0.5f * light->mSpecularIntensity + 0.5f;
      const float cosine = Dot(NormalizedIfLong(position - center), view);
      // Ranges from 0.25 when the light is on the side away from the eye to 1 when it lies toward
      // the eye.
      const float facing = 0.25f + 0.75f * (cosine > 0.0f ? cosine : 0.0f);
      float weight = specular * wrapped * reach * facing;
      // The caller passes last time's first-slot light. A rival therefore needs ten times its
      // weight to take the lead.
      if (light == preferred) weight *= 10.0f;
      point.Append(light, weight);
    } else if (type == 2) {
      const float squared = (center - light->GetPosition()).LengthSquared();
      if (!nearest || squared < nearestSquared) {
        nearest = light;
        nearestSquared = squared;
      }
    }
  }
  const bool legacy = RenderDevice::GetLegacyLightLimits();
  // Legacy limits keep at most 3 point lights, 1 directional and no simple lights. Otherwise n
  // exceeds every count and all are kept.
  point.SortAndCopy(points, legacy ? 3 : n);
  directional.SortAndCopy(directionals, legacy ? 1 : n);
  simple.SortAndCopy(simples, legacy ? 0 : n);
  ambient = nearest;
}

void UpdateLightGroupInstance(RenderObjectInterface& object, LightGroupInstance& instance, Camera* camera,
                              bool deformable) {
  float radius = instance.GetBoundingSphereRadius();
  Vector3 center = instance.GetBoundingSphereCenter();
  if (Node* node = object.mpAgent ? object.mpAgent->GetNode() : nullptr) {
    const Transform world = node->GetGlobalTransform();
    // The centre is moved by the node's rotation and translation only; the radius is not changed.
    center = world.mRot.Rotate(center) + world.mTrans;
  }
  Vector3 eye;
  if (Agent* viewer = camera ? camera->GetAgent() : nullptr) eye = viewer->GetWorldPosition();
  // Binds lazily to the scene group named mGroupName.
  if (!instance.mpGroup && object.mpScene) instance.SetGroup(object.mpScene->GetLightGroup(instance.mGroupName, false));
  if (deformable) radius *= 1.1f;

  // Kept between calls so that a selection makes no lasting allocation.
  static thread_local std::vector<LightRank> points, directionals, simples;
  points.clear();
  directionals.clear();
  simples.clear();
  LightInstance* ambient = nullptr;
  if (instance.mpGroup)
    instance.mpGroup->SelectLights(center, radius, eye, instance.mLightSlots[0].mpLight, points, directionals, simples,
                                   ambient);
  // Cleared only now, because slot 0's light was needed above as the preferred light.
  for (LightGroupInstance::LightSlot& slot : instance.mLightSlots) slot = LightGroupInstance::LightSlot();

  size_t next = 0;
  for (int slot = 0; slot < 4 && next < points.size(); ++slot) {
    const LightRank& rank = points[next++];
    instance.mLightSlots[slot] = {rank.mpLight, 1.0f};
    if (slot != 3 || next >= points.size()) continue;
    const LightRank& fifth = points[next];
    if (fifth.mbKeyLight != rank.mbKeyLight) continue;
    // Reaching slot 3 means there are at least four points, so index 2 exists.
    const LightRank& third = points[2];
    const float above = third.mbKeyLight == rank.mbKeyLight ? third.mWeight : rank.mWeight + 0.1f;
    if (above - fifth.mWeight > 0.0f)
      instance.mLightSlots[3].mFade = (rank.mWeight - fifth.mWeight) / (above - fifth.mWeight);
  }
  static thread_local std::vector<LightInstance*> lights;
  lights.clear();
  // Points beyond the four slots and all simple lights go into the extra lights.
  for (; next < points.size(); ++next) lights.push_back(points[next].mpLight);
  for (const LightRank& rank : simples) lights.push_back(rank.mpLight);
  AssignLights(instance.mExtraLights, lights);
  lights.clear();
  for (const LightRank& rank : directionals) lights.push_back(rank.mpLight);
  AssignLights(instance.mDirectionalLights, lights);
  instance.mpAmbientLight = instance.mpGroup ? ambient : nullptr;
}

// --------------------------------------------------------- descriptions

namespace {
void ConstructInstance(void* p) { new (p) LightGroupInstance(); }
void CopyInstance(void* p, const void* from) {
  new (p) LightGroupInstance(*static_cast<const LightGroupInstance*>(from));
}
void DeleteInstance(void* p) { delete static_cast<LightGroupInstance*>(p); }
void DestroyInstance(void* p) { static_cast<LightGroupInstance*>(p)->~LightGroupInstance(); }
} // namespace

// Its stored form is empty: the owner rebinds and reselects after loading.
void LightGroupInstance::InitMetaClassDescription(MetaClassDescription& d) {
  // The table is static, so the description can keep its address for good. DeleteInstance frees a
  // heap object, while DestroyInstance only runs the destructor.
  static constexpr MetaClassFunctionTable kFunctions{nullptr,       &DeleteInstance,  &ConstructInstance,
                                                     &CopyInstance, &DestroyInstance, nullptr};
  d.mpFunctions = &kFunctions;
}
