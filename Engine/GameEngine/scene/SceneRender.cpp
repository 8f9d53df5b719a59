// The scene's render side as the lifecycle and the keys need it: the
// render-object list ordered by layer, lights and light groups, update
// bits, preparing, locks on referenced scenes, and the camera layers.
#include "resource/HandleObjectInfo.h"
#include "scene/Scene.h"

void SceneAddRenderObject(Scene* scene, RenderObjectInterface* object) { scene->AddRenderObject(object); }
void SceneRemoveRenderObject(Scene* scene, RenderObjectInterface* object) { scene->RemoveRenderObject(object); }

void Scene::AddRenderObject(RenderObjectInterface* object) {
  RenderObjectInterface* before = mRenderObjects.GetHead();
  while (before && before->mRenderLayer <= object->mRenderLayer)
    before = LinkedList<RenderObjectInterface, 0>::Next(before);
  mRenderObjects.Insert(before, object);
}

void Scene::RemoveRenderObject(RenderObjectInterface* object) { mRenderObjects.Remove(object); }

void Scene::AddLight(LightInstance* light) { mLights.PushBack(light); }

void Scene::RemoveLight(LightInstance* light) {
  mLights.Remove(light);
  for (const Symbol& name : light->mLightGroupNames)
    if (LightGroup* group = GetLightGroup(name, true)) group->RemoveLight(light);
}

LightGroup* Scene::CreateLightGroup(Symbol name) {
  auto* group = new LightGroup(name);
  mLightGroups.PushBack(group);
  return group;
}

LightGroup* Scene::GetLightGroup(Symbol name, bool create) {
  for (LightGroup* group = mLightGroups.GetHead(); group; group = LinkedList<LightGroup, 0>::Next(group))
    if (group->mName == name) return group;
  return create ? CreateLightGroup(name) : nullptr;
}

void Scene::RemoveLightGroup(Symbol name) {
  LightGroup* group = GetLightGroup(name, false);
  if (!group) return;
  mLightGroups.Remove(group);
  delete group;
}

void Scene::DeleteAllLightGroups() { mLightGroups.DeleteAll(); }

void Scene::PostRenderUpdate(uint32_t bits) {
  if (mRenderDirtyFlags & bits) return;
  for (RenderObjectInterface* object = mRenderObjects.GetHead(); object;
       object = LinkedList<RenderObjectInterface, 0>::Next(object))
    object->SetUpdateFlags(bits);
  mRenderDirtyFlags |= bits;
}

void Scene::PrepareRenderObjects() {
  if (mbRenderObjectsPrepared) return;
  for (RenderObjectInterface* object = mRenderObjects.GetHead(); object;
       object = LinkedList<RenderObjectInterface, 0>::Next(object))
    if (!object->mpAgent || !object->mpAgent->IsHidden()) object->Prepare();
  mbRenderObjectsPrepared = true;
}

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

CameraLayer* Scene::AddCameraLayer(const String& name, int32_t priority) {
  auto* layer = new CameraLayer();
  layer->mpScene = this;
  layer->mName = name;
  layer->mPriority = priority;
  mCameraLayers.PushFront(layer);
  return layer;
}

void Scene::DeleteAllCameraLayers() { mCameraLayers.DeleteAll(); }
