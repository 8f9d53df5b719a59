// The scene's render side as the lifecycle and the keys need it: the
// render-object list ordered by layer, lights and light groups, update
// bits, preparing, locks on referenced scenes, and the camera layers.
#include "render/objects/PostEffectParams.h"
#include "render/objects/RenderObjectViewport.h"
#include "render/objects/Z7RenderBucket.h"
#include "resource/HandleObjectInfo.h"
#include "scene/CullingModes.h"
#include "scene/Scene.h"
#include "scene/modules/Camera.h"

// Free forwarders for callers that hold a raw Scene pointer.
void SceneAddRenderObject(Scene* scene, RenderObjectInterface* object) { scene->AddRenderObject(object); }
void SceneRemoveRenderObject(Scene* scene, RenderObjectInterface* object) { scene->RemoveRenderObject(object); }

// Keeps the list ordered by ascending mRenderLayer. The new object goes in front of the first
// object with a higher layer, so objects of equal layer keep their insertion order. With layers 0,
// 2, 2, 5, a new 2 walks past 0, 2 and 2 and is inserted before 5.
void Scene::AddRenderObject(RenderObjectInterface* object) {
  RenderObjectInterface* before = mRenderObjects.GetHead();
  while (before && before->mRenderLayer <= object->mRenderLayer)
    before = LinkedList<RenderObjectInterface, 0>::Next(before);
  mRenderObjects.Insert(before, object);
}

void Scene::RemoveRenderObject(RenderObjectInterface* object) { mRenderObjects.Remove(object); }

void Scene::AddLight(LightInstance* light) { mLights.PushBack(light); }

// The shadow pass is told before the light's address can go stale. Each group the light names is
// fetched with create set to true, so a named group that is missing is made before the light is
// removed from it.
void Scene::RemoveLight(LightInstance* light) {
  mLights.Remove(light);
  if (mpShadowPass) mpShadowPass->ForgetLight(light);
  for (const Symbol& name : light->mGroups)
    if (LightGroup* group = GetLightGroup(name, true)) group->RemoveLight(light);
}

// The group list owns the new group; DeleteAllLightGroups and RemoveLightGroup delete it.
LightGroup* Scene::CreateLightGroup(Symbol name) {
  auto* group = new LightGroup(name);
  mLightGroups.PushBack(group);
  return group;
}

// Linear search that returns the first group with this name. When none is found, create decides
// between making one and returning null.
LightGroup* Scene::GetLightGroup(Symbol name, bool create) {
  for (LightGroup* group = mLightGroups.GetHead(); group; group = LinkedList<LightGroup, 0>::Next(group))
    if (group->mName == name) return group;
  return create ? CreateLightGroup(name) : nullptr;
}

// An unknown name does nothing. The group is unlinked before it is deleted.
void Scene::RemoveLightGroup(Symbol name) {
  LightGroup* group = GetLightGroup(name, false);
  if (!group) return;
  mLightGroups.Remove(group);
  delete group;
}

void Scene::DeleteAllLightGroups() { mLightGroups.DeleteAll(); }

// Skipped when any of the bits is already pending since the last SetupFrameEffects, which clears
// mRenderDirtyFlags. Posting 0x1 twice in one frame therefore reaches the objects once.
void Scene::PostRenderUpdate(uint32_t bits) {
  if (mRenderDirtyFlags & bits) return;
  for (RenderObjectInterface* object = mRenderObjects.GetHead(); object;
       object = LinkedList<RenderObjectInterface, 0>::Next(object))
    object->SetUpdateFlags(bits);
  mRenderDirtyFlags |= bits;
}

// Runs once until Shutdown clears mbRenderObjectsPrepared. Unlike Preload it ignores
// mbPreloadable. Objects of hidden agents are skipped, and objects with no agent are prepared.
void Scene::PrepareRenderObjects() {
  if (mbRenderObjectsPrepared) return;
  for (RenderObjectInterface* object = mRenderObjects.GetHead(); object;
       object = LinkedList<RenderObjectInterface, 0>::Next(object))
    if (!object->mpAgent || !object->mpAgent->IsHidden()) object->Prepare();
  mbRenderObjectsPrepared = true;
}

// Walks the reference graph depth first. path chains the scenes on the current branch through the
// stack, and a referenced scene already on it is skipped, so cycles end. With A referencing B and
// B referencing A, locking A locks B once; inside B the path is B, A, so A is skipped. Unloaded
// references are skipped as well. Unlock makes the same walk, so the counts balance only if the
// references and their loaded state are unchanged in between.
void Scene::ModifyReferenceLocks(int delta, const ReferencePath* outer) {
  const ReferencePath path{this, outer};
  for (int32_t i = 0; i < mReferencedScenes.mSize; ++i) {
    Scene* referenced = mReferencedScenes[i].GetObject();
    if (!referenced || ReferencePath::Contains(&path, referenced)) continue;
    mReferencedScenes[i].GetHandleObjectInfo()->ModifyLockCount(delta);
    referenced->ModifyReferenceLocks(delta, &path);
  }
}

void Scene::LockReferencedScenes() { ModifyReferenceLocks(1, nullptr); }
void Scene::UnlockReferencedScenes() { ModifyReferenceLocks(-1, nullptr); }

// ------------------------------------------------------------ the frame

void SceneAddViewport(Scene* scene, RenderObject_Viewport* viewport) { scene->AddViewport(viewport); }
// Returns the address of the scene's own lists, valid as long as the scene lives.
Z7RenderPassLists* SceneGetRenderPassLists(Scene* scene) { return &scene->mRenderPassLists; }
void SceneRemoveViewport(Scene* scene, RenderObject_Viewport* viewport) { scene->RemoveViewport(viewport); }
void Scene::AddViewport(RenderObject_Viewport* viewport) { mViewports.PushBack(viewport); }
void Scene::RemoveViewport(RenderObject_Viewport* viewport) { mViewports.Remove(viewport); }

namespace {
// A null agent counts as visible.
bool AgentHidden(const Agent* agent) { return agent && agent->IsHidden(); }
} // namespace

// A null scene returns false and leaves view untouched. The scalar specular color multiplier is
// spread into a grey: 0.5 gives (0.5, 0.5, 0.5, 1).
bool Scene::FillRenderView(Scene* scene, SceneRenderView& view) {
  if (!scene) return false;
  view.mpViewCamera = scene->GetViewCamera();
  view.mbHidden = scene->IsHidden();
  view.mbSortedAlpha = scene->IsSortedAlpha();
  view.mbAmbientOcclusion = scene->IsAmbientOcclusionActive();
  view.mAmbientOcclusionRadius = scene->GetAmbientOcclusionRadius();
  view.mb2DShadow = scene->Is2DShadowEnabled();
  view.mbFXColor = scene->IsFXColorActive();
  view.mbFXLevels = scene->IsFXLevelsActive();
  view.mbOutline = scene->IsCartoonActive();
  view.m2DShadowMinZ = scene->Get2DShadowZMin();
  view.m2DShadowMaxZ = scene->Get2DShadowZMax();
  view.mbSpecularMultiplierEnabled = scene->IsSpecularMultiplierEnabled();
  view.mSpecularExponentMultiplier = scene->GetSpecularExponentMultiplier();
  view.mSpecularIntensityMultiplier = scene->GetSpecularIntensityMultiplier();
  const float colorMultiplier = scene->GetSpecularColorMultiplier();
  view.mSpecularColorMultiplier = Color(colorMultiplier, colorMultiplier, colorMultiplier, 1.0f);
  view.mAOIntensity = scene->GetAmbientOcclusionIntensity();
  view.mAOFalloff = scene->GetAmbientOcclusionFalloff();
  view.mAOLightmap = scene->GetAmbientOcclusionLightmap();
  view.mShadowColor = scene->GetShadowColor();
  view.mFXColorTint = scene->GetFXColor();
  view.mFXColorOpacity = scene->GetFXColorOpacity();
  view.mbHDRLightmaps = scene->IsHDRLightmapsEnabled();
  view.mHDRLightmapsIntensity = scene->GetHDRLightmapsIntensity();
  view.mAmbientColor = scene->GetAmbientColor();
  return true;
}

void Scene::ClearRenderPassLists() {
  mRenderPassLists.Clear();
  for (RenderObject_Viewport* v = mViewports.GetHead(); v; v = LinkedList<RenderObject_Viewport, 0>::Next(v))
    v->ClearPassLists();
}

// Viewports without an agent are counted.
int32_t Scene::CountVisibleViewports() const {
  int32_t count = 0;
  for (RenderObject_Viewport* v = mViewports.GetHead(); v; v = LinkedList<RenderObject_Viewport, 0>::Next(v))
    if (!AgentHidden(v->GetAgent())) ++count;
  return count;
}

// A hidden scene returns before writing anything and keeps its dirty flags.
void Scene::SetupFrameEffects(Camera* camera, Z7CullingModeInterface* culling, uint32_t& flags) {
  if (mbHidden) return;
  PostEffectParams& out = PostEffectParams::Frame();
  out.m2DShadowBIntensity = m2DShadowBIntensity;
  out.m2DShadowCIntensity = m2DShadowCIntensity;
  // Each effect group uses the camera's values when the camera turns that group on, and the
  // scene's otherwise. With after effects off, none of these fields are written.
  if (mbAfterEffectEnabled) {
    if (camera && camera->GetFXColorActive()) {
      out.mColorOpacity = camera->GetFXColorOpacity();
      out.mColor = camera->GetFXColor();
    } else {
      out.mColorOpacity = mFXColorOpacity;
      out.mColor = mFXColor;
    }
    if (camera && camera->GetFXLevelsActive()) {
      out.mLevelsBlack = camera->GetFXLevelsBlack();
      out.mLevelsWhite = camera->GetFXLevelsWhite();
      out.mLevelsIntensity = camera->GetFXLevelsIntensity();
      out.mLevelsSaturationR = camera->GetFXLevelsSaturationR();
      out.mLevelsSaturationG = camera->GetFXLevelsSaturationG();
      out.mLevelsSaturationB = camera->GetFXLevelsSaturationB();
      out.mLevelsSaturationRGB = camera->GetFXLevelsSaturationRGB();
    } else {
      out.mLevelsBlack = mFXLevelsBlack;
      out.mLevelsWhite = mFXLevelsWhite;
      out.mLevelsIntensity = mFXLevelsIntensity;
      out.mLevelsSaturationR = mFXLevelsSaturationR;
      out.mLevelsSaturationG = mFXLevelsSaturationG;
      out.mLevelsSaturationB = mFXLevelsSaturationB;
      out.mLevelsSaturationRGB = mFXLevelsSaturationRGB;
    }
    // Without radial blur the values are neutral: intensity 0, inner radius 0, outer radius 1,
    // opaque black tint, tint intensity 0, scale 0.5.
    const bool radial = camera && camera->GetFXRadialBlurActive();
    out.mRadialBlurIntensity = radial ? camera->GetFXRadialBlurIntensity() : 0.0f;
    out.mRadialBlurInnerRadius = radial ? camera->GetFXRadialBlurInnerRadius() : 0.0f;
    out.mRadialBlurOuterRadius = radial ? camera->GetFXRadialBlurOuterRadius() : 1.0f;
    out.mRadialBlurTint = radial ? camera->GetFXRadialBlurTint() : Color(0.0f, 0.0f, 0.0f, 1.0f);
    out.mRadialBlurTintIntensity = radial ? camera->GetFXRadialBlurTintIntensity() : 0.0f;
    out.mRadialBlurScale = radial ? camera->GetFXRadialBlurScale() : 0.5f;
    out.mMotionBlurIntensity = camera && camera->GetFXMotionBlurEnabled() ? camera->GetFXMotionBlurIntensity() : 0.0f;
    out.mbCartoon = mFXCartoonActive;
  }
  // flags is threaded through the context, so the objects can add to it, and it is read back
  // before sorting. The viewports below gather even when camera is null.
  if (camera) {
    RenderInstContext context{&mRenderPassLists, flags, camera, culling, false};
    for (RenderObjectInterface* object = mRenderObjects.GetHead(); object;
         object = LinkedList<RenderObjectInterface, 0>::Next(object))
      if (!AgentHidden(object->mpAgent)) object->AddRenderInsts(&context);
    flags = context.mFlags;
    mRenderPassLists.SortPasses(flags);
  }
  for (RenderObject_Viewport* v = mViewports.GetHead(); v; v = LinkedList<RenderObject_Viewport, 0>::Next(v))
    if (!AgentHidden(v->GetAgent())) v->GatherRenderInsts(flags);
  // Cleared last, so the next frame's posts reach the objects again.
  mRenderDirtyFlags = 0;
}

// The viewport's second view of its scene, through its named camera agent.
void RenderObject_Viewport::GatherRenderInsts(uint32_t& flags) {
  if (!mpScene) return;
  // The camera agent is found by mCamera in the scene's infos. A missing info, agent, node or
  // camera returns with flags unchanged.
  const Scene::AgentInfo* info = mpScene->FindAgentInfo(Symbol(mCamera));
  Agent* agent = info ? info->mpAgent.Get() : nullptr;
  Node* node = agent ? agent->GetNode() : nullptr;
  Camera* camera = node ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
  if (!camera) return;
  RenderInstContext context{&mPassLists, flags, camera, GetCullingMode(0), true};
  for (RenderObjectInterface* object = mpScene->mRenderObjects.GetHead(); object;
       object = LinkedList<RenderObjectInterface, 0>::Next(object))
    if (!AgentHidden(object->mpAgent)) object->AddRenderInsts(&context);
  flags = context.mFlags;
  mPassLists.SortPasses(flags);
}

// The 2D shadow intensities are written before camera and pass are checked, so a null camera still
// updates them.
void Scene::AddRenderInsts(SceneRenderPass* pass, Camera* camera, uint32_t mask) {
  if (mbHidden) return;
  PostEffectParams& out = PostEffectParams::Frame();
  out.m2DShadowBIntensity = m2DShadowBIntensity;
  out.m2DShadowCIntensity = m2DShadowCIntensity;
  if (!camera || !pass) return;
  pass->AddRenderInsts(mRenderPassLists, camera, mask);
  mRenderPassLists.SortPasses(mask);
}

// Gathers a single object into the scene's lists; flags is read and written back as in
// SetupFrameEffects.
void Scene::GatherRenderObject(RenderObjectInterface* object, Camera* camera, Z7CullingModeInterface* culling,
                               uint32_t& flags) {
  if (mbHidden || !camera || !object) return;
  RenderInstContext context{&mRenderPassLists, flags, camera, culling, false};
  object->AddRenderInsts(&context);
  flags = context.mFlags;
  mRenderPassLists.SortPasses(flags);
}

// With no shadow pass (the hook slot was empty) both calls answer false.
bool Scene::RenderShadowMaps() { return mpShadowPass && mpShadowPass->RenderShadowMaps(); }
bool Scene::ReleaseShadowTargets() { return mpShadowPass && mpShadowPass->ReleaseShadowTargets(); }
