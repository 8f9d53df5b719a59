/*
 * Renders per-scene shadow maps with one orthographic light camera and one map for each caster of
 * each shadow light. Render runs each frame and must go in this order: collect the shown casting
 * meshes and the lit shadow lights, rebuild the light-to-casters map only when either list
 * changed, fit a camera around every caster, deal render targets from a fixed pool, then draw each
 * caster alone into its map. The pool and the depth buffer stay held across frames until
 * ReleaseShadowTargets. InstallHooks lets scenes create the pass and lets culling and the renderer
 * read the light cameras and maps the pass keeps.
 */
#include "render/objects/mesh/ShadowMapPass.h"

#include "animation/SkeletonInstance.h"
#include "core/MetaTypeAccess.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderViews.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7RenderTarget.h"
#include "render/objects/Z7RenderBucket.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "scene/CullingModes.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/modules/LightGroup.h"
#include "scene/modules/LightInstance.h"

#include <algorithm>

namespace {

// Directional and point lights that cast shadows.
bool ShadowPassIsShadowLight(const LightInstance& light) {
  const int32_t type = light.mLightType.mLightType;
  return type == 3 || type == 4;
}

Transform ShadowPassAgentWorld(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetGlobalTransform() : Transform();
}

float ShadowPassLargest(const Vector3& v) { return std::max(v.x, std::max(v.y, v.z)); }

// The pass of the scene of the object's agent, when it has shadow lights.
ShadowMapPass* ShadowPassOfObject(RenderObjectInterface* object) {
  Scene* scene = object && object->mpAgent ? object->mpAgent->GetScene() : nullptr;
  ShadowMapPass* pass = ShadowMapPass::ForScene(scene);
  return pass && !pass->mShadowLights.empty() ? pass : nullptr;
}

String ShadowPassLightText(LightInstance* light) {
  return light ? MetaToString(light, GetMetaClassDescription<LightInstance>()) : String();
}

} // namespace

void Z7ShadowLight::InitMetaClassDescription(MetaClassDescription&) {}

// Names the index-th entry by its light's metadata text, and gives an empty String when the index
// is past the end.
template <>
String Map<LightInstance*, Z7ShadowLight>::GetElementName(int index) {
  auto it = ContainerEntryAt(static_cast<Tree&>(*this), index);
  return it == this->end() ? String() : ShadowPassLightText(it->first);
}

template <>
String Map<LightInstance*, Z7ShadowLight>::GetIteratorName(void* iterator) {
  return ShadowPassLightText((*static_cast<Iterator*>(iterator))->first);
}

// Reserving kMaxShadowMaps up front means the pool never grows past that size while targets are
// being filled in.
ShadowMapPass::ShadowMapPass(Scene* scene) : mpScene(scene) { mShadowTargets.reserve(kMaxShadowMaps); }

ShadowMapPass* ShadowMapPass::ForScene(Scene* scene) {
  return scene ? dynamic_cast<ShadowMapPass*>(scene->GetShadowPass()) : nullptr;
}

// ---------------------------------------------------------------- queries

bool ShadowMapPass::GetShadowLights(std::vector<LightInstance*>& list) const {
  list.clear();
  for (const auto& entry : mShadowLights) list.push_back(entry.first);
  return !list.empty();
}

// When there are no shadow lights, the list is left untouched rather than cleared.
bool ShadowMapPass::GetShadowTargets(std::vector<Z7RenderTarget*>& list) const {
  if (mShadowLights.empty()) return false;
  list.clear();
  for (const auto& entry : mShadowLights)
    for (Z7RenderTarget* target : entry.second.mShadowMaps)
      if (target) list.push_back(target);
  return !list.empty();
}

bool ShadowMapPass::GetCasters(LightInstance* light, std::vector<RenderObject_Mesh*>& list) const {
  const Z7ShadowLight* entry = mShadowLights.FindValue(light);
  if (!entry) return false;
  // The caster list is copied, so the caller's list does not change with later rebuilds.
  list = entry->mCasters;
  return true;
}

// ---------------------------------------------------------------- the frame

bool ShadowMapPass::Render() {
  // Each step needs the previous one: the cameras need the caster lists, and the targets are dealt
  // per caster. The depth buffer is acquired once, square at mShadowMapSize, and kept across
  // frames.
  if (!CollectCastersAndLights() || !PlaceLightCameras() || !AssignShadowTargets()) return false;
  if (!mpDepthBuffer) mpDepthBuffer = Z7ZBuffer::Acquire(uint32_t(mShadowMapSize), uint32_t(mShadowMapSize), false);
  if (!mpDepthBuffer) return false;
  DrawShadowMaps();
  return true;
}

bool ShadowMapPass::CollectCastersAndLights() {
  mFoundCasters.clear();
  mFoundLights.clear();
  // Without render objects or shadow lights the map keeps what it had;
  // casters that all stopped casting empty it through the rebuild.
  if (!mpScene || mpScene->mRenderObjects.GetCount() == 0) return false;
  for (RenderObjectInterface* object = mpScene->mRenderObjects.GetHead(); object;
       object = LinkedList<RenderObjectInterface, 0>::Next(object)) {
    auto* mesh = dynamic_cast<RenderObject_Mesh*>(object->GetObject());
    // A caster whose agent is hidden is left out. A mesh with no agent is kept.
    if (mesh && mesh->mbCastShadows && !(mesh->mpAgent && mesh->mpAgent->IsHidden())) mFoundCasters.push_back(mesh);
  }
  for (LightInstance* light = mpScene->mLights.GetHead(); light; light = LinkedList<LightInstance, 0>::Next(light))
    if (ShadowPassIsShadowLight(*light) && light->mbTurnedOn) mFoundLights.push_back(light);
  if (mFoundLights.empty()) return false;
  // The comparison is of pointers, in list order. Just a change of order also triggers a rebuild,
  // while an unchanged frame keeps the existing map and its cameras.
  if (mFoundCasters != mCasters || mFoundLights != mLights) {
    mCasters.swap(mFoundCasters);
    mLights.swap(mFoundLights);
    return RebuildShadowLights();
  }
  return !mShadowLights.empty();
}

bool ShadowMapPass::RebuildShadowLights() {
  mShadowLights.clear();
  if (mLights.empty()) return false;
  Map<Symbol, Symbol> groups;
  for (LightInstance* light : mLights) {
    // ForgetLight leaves a null in mLights. That null ends the rebuild with an empty map, and the
    // next collection differs from the list holding it, so the following frame rebuilds.
    if (!light) return false;
    light->ResetLightCameraFlags();
    Z7ShadowLight entry;
    entry.mpLight = light;
    for (RenderObject_Mesh* caster : mCasters) {
      // The caster is lit by the first of its groups the scene has.
      caster->GetLightGroups(groups);
      LightGroup* group = nullptr;
      for (const auto& named : groups)
        if ((group = mpScene->GetLightGroup(named.second, false))) break;
      if (!group) continue;
      for (const LightInstance* member : group->mLights)
        if (member == light) entry.mCasters.push_back(caster);
    }
    // A light with no caster in any of its groups gets no entry, so it gets no cameras and no
    // maps.
    if (!entry.mCasters.empty()) mShadowLights.emplace(light, std::move(entry));
  }
  return !mShadowLights.empty();
}

Sphere ShadowMapPass::GetCasterSphere(RenderObject_Mesh& caster) {
  Sphere sphere = caster.GetBoundingSphere();
  const Vector3 axis = caster.GetAxisScale();
  const float objectScale = caster.GetObjectScale();
  // For example, an axis scale of (1, 2, 1) with an object scale of 1 gives m = 2. That is padded
  // to 2.6, and a radius of 0.5 becomes 1.3. A scale of exactly 1 is left unpadded.
  float m = ShadowPassLargest(Vector3(axis.x * objectScale, axis.y * objectScale, axis.z * objectScale));
  if (m != 1.0f) m *= 1.3f;
  Transform placement;
  SkeletonInstance* skeleton = SkeletonInstance::FromAgent(caster.mpAgent);
  // The skeleton's root placement is preferred. Without one, the agent node's global transform is
  // used; the centre takes only rotation and translation, and scale enters through m.
  if (!skeleton || !skeleton->GetRootPlacement(placement)) placement = ShadowPassAgentWorld(caster.mpAgent);
  sphere.mCenter = placement.mTrans + placement.mRot.Rotate(sphere.mCenter);
  sphere.mRadius *= m;
  return sphere;
}

bool ShadowMapPass::PlaceLightCameras() {
  if (mShadowLights.empty()) return false;
  for (auto& [light, entry] : mShadowLights) {
    const int32_t n = int32_t(entry.mCasters.size());
    // One camera per caster: camera k always frames caster k, and DrawShadowMaps relies on that
    // pairing.
    light->UpdateLightCameras(n);
    const bool point = light->mLightType.mLightType == 4;
    const Transform lightWorld = light->GetWorldTransform();
    for (int32_t k = 0; k < n; ++k) {
      Camera* camera = light->GetLightCamera(uint32_t(k));
      if (!camera) return false;
      RenderObject_Mesh& caster = *entry.mCasters[size_t(k)];
      const Sphere sphere = GetCasterSphere(caster);
      // A camera made while its light was of another type still has the
      // window's projection.
      if (!camera->IsFixedProjection()) camera->SetFixedProjection(true);
      if (point) {
        // Type 4 looks from the light toward the caster and turns the camera node to face it.
        // Other types all look along the light's rotated +Z.
        camera->FitOrthographicToSphere(sphere, Normalized(sphere.mCenter - lightWorld.mTrans));
        if (Node* node = camera->GetAgent() ? camera->GetAgent()->GetNode() : nullptr)
          node->FacePosition(sphere.mCenter);
      } else {
        camera->FitOrthographicToSphere(sphere, lightWorld.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f)));
      }
      // An alpha stream value of -1 is treated as a scale of 1.
      camera->SetShadowScale(caster.mAlphaStreamValue == -1.0f ? 1.0f : caster.mAlphaStreamValue);
    }
  }
  return true;
}

bool ShadowMapPass::AssignShadowTargets() {
  if (mShadowLights.empty()) return false;
  // The pool is refilled to kMaxShadowMaps on each call, which matters after ReleaseShadowTargets
  // has emptied it. A failed acquire ends the frame.
  while (mShadowTargets.size() < size_t(kMaxShadowMaps)) {
    Z7RenderTarget* target = Z7RenderTarget::Acquire(uint32_t(mShadowMapSize), uint32_t(mShadowMapSize), 2);
    if (!target) return false;
    mShadowTargets.push_back(target);
  }
  size_t next = 0;
  for (auto& entry : mShadowLights) {
    Z7ShadowLight& shadow = entry.second;
    shadow.mShadowMaps.clear();
    // Targets are dealt in map order, one per caster, until the pool runs out. Casters past that
    // point, often whole later lights, get no map, which is why maps never outnumber casters.
    for (size_t k = 0; k < shadow.mCasters.size() && next < mShadowTargets.size(); ++k)
      shadow.mShadowMaps.push_back(mShadowTargets[next++]);
  }
  return true;
}

bool ShadowMapPass::DrawShadowMaps() {
  if (mShadowLights.empty()) return false;
  RenderDevice::PushDepthStencilSurface();
  Z7RenderPassLists& lists = mpScene->mRenderPassLists;
  for (auto& [light, entry] : mShadowLights)
    for (size_t i = 0; i < entry.mShadowMaps.size(); ++i) {
      // Index i is valid in mCasters too, because each light has at most as many maps as casters.
      Z7RenderBucket bucket(entry.mShadowMaps[i], mpDepthBuffer, nullptr);
      bucket.SetClearColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
      bucket.mbClearColor = true;
      bucket.mbClearDepth = true;
      uint32_t flags = 0x400; // the shadow-map pass alone
      // Only caster i is gathered, seen through its own camera i, so each map holds one object.
      mpScene->GatherRenderObject(entry.mCasters[i], light->GetLightCamera(uint32_t(i)), GetCullingMode(1), flags);
      bucket.AddPassLists(&lists).AddPass(10);
      bucket.Render(true);
      // The lists are cleared so the next map does not also draw this caster.
      lists.Clear();
    }
  RenderDevice::PopDepthStencilSurface();
  return true;
}

bool ShadowMapPass::ReleaseShadowTargets() {
  for (Z7RenderTarget* target : mShadowTargets) Z7RenderTarget::Release(target);
  mShadowTargets.clear();
  // The maps handed out this frame are no longer ours to read.
  for (auto& entry : mShadowLights) entry.second.mShadowMaps.clear();
  // Returns what releasing the depth buffer reported, and false when none was held. The buffer is
  // dropped either way and reacquired on the next Render.
  const bool inUse = mpDepthBuffer && Z7ZBuffer::Release(mpDepthBuffer);
  mpDepthBuffer = nullptr;
  return inUse;
}

void ShadowMapPass::ForgetLight(LightInstance* light) {
  mShadowLights.erase(light);
  // The slot is nulled rather than removed. See the check in RebuildShadowLights.
  std::replace(mLights.begin(), mLights.end(), light, static_cast<LightInstance*>(nullptr));
}

// ---------------------------------------------------------------- culling

bool ShadowMapPass::IsObjectInShadowView(RenderObjectInterface* object) {
  ShadowMapPass* pass = ShadowPassOfObject(object);
  // This is null when the agent's scene has no pass or no shadow lights, and the object then
  // counts as unseen.
  const BoundingBox* box = pass ? object->GetBoundingBox() : nullptr;
  if (!box) return false;
  const Vector3 scale = GetCullingScale(*object);
  const Transform world = ShadowPassAgentWorld(object->mpAgent);
  for (const auto& entry : pass->mShadowLights) {
    LightInstance* light = entry.first;
    for (int32_t i = 0; i < light->GetLightCameraCount(); ++i)
      if (Camera* camera = light->GetLightCamera(uint32_t(i)))
        if (camera->IsBoxInFrustum(*box, world, scale)) return true;
  }
  return false;
}

bool ShadowMapPass::IsPartInShadowView(RenderObjectInterface* object, const D3DMesh::TriangleSet* part) {
  ShadowMapPass* pass = part ? ShadowPassOfObject(object) : nullptr;
  if (!pass) return false;
  const Vector3 scale = GetCullingScale(*object);
  Sphere sphere = GetCullingPartSphere(*part, scale);
  // For example, a part radius of 1 with a scale of (1, 3, 1) is tested at radius 6.
  sphere.mRadius = 2.0f * sphere.mRadius * ShadowPassLargest(scale);
  const Transform world = ShadowPassAgentWorld(object->mpAgent);
  bool seen = false;
  for (const auto& entry : pass->mShadowLights) {
    LightInstance* light = entry.first;
    for (int32_t i = 0; i < light->GetLightCameraCount(); ++i) {
      Camera* camera = light->GetLightCamera(uint32_t(i));
      if (!camera) continue;
      const bool inView = camera->IsSphereInFrustum(sphere, world, scale);
      // There is no early return, because every camera's flag must be refreshed, including for
      // cameras that come after one that already saw the part.
      light->SetLightCameraFlag(uint32_t(i), inView ? 1 : 0);
      seen = seen || inView;
    }
  }
  return seen;
}

// ---------------------------------------------------------------- hooks

void ShadowMapPass::InstallHooks() {
  Scene::Hooks().mCreateShadowPass = [](Scene& scene) -> SceneShadowPass* { return new ShadowMapPass(&scene); };
  CullingHooks& culling = GetCullingHooks();
  culling.mShadowObjectVisible = [](RenderObjectInterface* object, Camera*) { return IsObjectInShadowView(object); };
  culling.mShadowPartVisible = [](RenderObjectInterface* object, const D3DMesh::TriangleSet* part, Camera*) {
    return IsPartInShadowView(object, part);
  };
  RenderHooks& render = RenderDevice::Hooks();
  render.mShadowCasters = [](Agent* agent, ShadowCastersRenderView& view) {
    ShadowMapPass* pass = ForScene(agent ? agent->GetScene() : nullptr);
    if (!pass || pass->mShadowLights.empty()) return false;
    for (const auto& [light, entry] : pass->mShadowLights) {
      // At most kMaxCasters lights and kMaxMaps maps per light are copied; the rest are dropped
      // from the view without any error.
      if (view.mCount >= ShadowCastersRenderView::kMaxCasters) break;
      ShadowCastersRenderView::Caster& caster = view.mCasters[view.mCount++];
      caster.mpLight = light;
      caster.mMapCount = 0;
      for (Z7RenderTarget* target : entry.mShadowMaps)
        if (target && caster.mMapCount < ShadowCastersRenderView::kMaxMaps)
          caster.mpMaps[caster.mMapCount++] = &target->mTexture;
    }
    return true;
  };
  render.mSceneShadowMap = [](int k) -> Z7Texture* {
    // k is 1-based and is counted afresh in each open scene that is shown. For example, with k =
    // 2, a scene holding one map is passed over, and the next scene with three maps gives its
    // second map.
    if (k < 1) return nullptr;
    for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene()) {
      ShadowMapPass* pass = scene->IsHidden() ? nullptr : ForScene(scene);
      if (!pass) continue;
      int seen = 0;
      for (const auto& entry : pass->mShadowLights)
        for (Z7RenderTarget* target : entry.second.mShadowMaps)
          if (target && ++seen == k) return &target->mTexture;
    }
    return nullptr;
  };
}

void ShadowMapPass::RemoveHooks() {
  // Clears all five hooks InstallHooks set, so none still points into this pass.
  Scene::Hooks().mCreateShadowPass = nullptr;
  GetCullingHooks().mShadowObjectVisible = nullptr;
  GetCullingHooks().mShadowPartVisible = nullptr;
  RenderDevice::Hooks().mShadowCasters = nullptr;
  RenderDevice::Hooks().mSceneShadowMap = nullptr;
}
