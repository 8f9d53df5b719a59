// Camera layers and the view camera: each scene's stack of layers, the
// cameras pushed onto them, the announcement of view-camera changes and
// the "Active Camera" key.
#include "scene/CameraLayer.h"

#include "scene/Scene.h"
#include "scene/modules/Camera.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cstring>

// Dead weak entries at the front are erased as they are met, so the walk stops at the first live
// camera; an empty or all-dead list ends empty and answers null.
Camera* CameraLayer::GetCamera() {
  while (!mCameras.empty()) {
    if (Camera* camera = mCameras.front().Get()) return camera;
    mCameras.erase(mCameras.begin());
  }
  return nullptr;
}

// A camera already deeper in the list gets a second front entry; only a repeat of the current
// front camera is ignored. Announcing clears the scene's cached view camera.
void CameraLayer::PushCamera(Camera* camera) {
  if (!camera || camera == GetCamera()) return;
  mCameras.insert(mCameras.begin(), WeakPtr<Camera>(camera));
  if (mpScene) mpScene->OnCameraChanged();
}

void CameraLayer::RemoveCamera(Camera* camera) {
  // The view camera is read before the erase, so the comparison uses the camera shown until now.
  Camera* view = mpScene ? mpScene->GetViewCamera() : nullptr;
  // Only the first matching entry goes; later duplicates of the camera stay.
  auto it = std::find_if(mCameras.begin(), mCameras.end(), [&](const WeakPtr<Camera>& w) { return w.Get() == camera; });
  if (it == mCameras.end()) return;
  mCameras.erase(it);
  if (camera == view && mpScene) mpScene->OnCameraChanged();
}

void CameraLayer::SetCamera(Camera* camera) {
  // Example: a list [A] with camera A returns at once, while [A, B] with A is cleared and refilled
  // as [A] with an announcement. After the clear PushCamera sees an empty list, so a non-null
  // camera is always pushed.
  if (mCameras.size() == 1 && GetCamera() == camera) return;
  mCameras.clear();
  if (camera) PushCamera(camera);
  else if (mpScene) mpScene->OnCameraChanged();
}

void CameraLayer::SetCameraByAgentName(const String& agentName) {
  // An unknown name, or no scene, empties the layer; a known name whose agent is gone leaves it
  // untouched; an agent without a node, or a node without camera data, empties it.
  Scene::AgentInfo* info = mpScene ? mpScene->FindAgentInfo(Symbol(agentName)) : nullptr;
  if (!info) return SetCamera(nullptr);
  Agent* agent = info->mpAgent.Get();
  if (!agent) return;
  Node* node = agent->GetNode();
  SetCamera(node ? node->GetObjData<Camera>(Symbol(), false) : nullptr);
}

// ------------------------------------------------------------ the scene

CameraLayer* Scene::AddCameraLayer(const String& name, intptr_t priority) {
  auto* layer = new CameraLayer();
  layer->mpScene = this;
  layer->mName = name;
  layer->mPriority = priority;
  // Added at the head, so GetViewCamera searches the newest layer first.
  mCameraLayers.PushFront(layer);
  return layer;
}

void Scene::RemoveCameraLayer(const String& name, intptr_t priority) {
  Camera* view = GetViewCamera();
  CameraLayer* layer = mCameraLayers.GetHead();
  // Both name and priority must match; the first such layer from the head is the one removed.
  while (layer && !(layer->mName == name && layer->mPriority == priority))
    layer = LinkedList<CameraLayer, 0>::Next(layer);
  if (!layer) return;
  // No view camera: the layer had none either, and the change is announced.
  const bool wasView = layer->GetCamera() == view;
  mCameraLayers.Remove(layer);
  delete layer;
  if (wasView) OnCameraChanged();
  // The render-delay hook runs for every removal, whether or not a change was announced.
  if (const auto& raise = Hooks().mRaiseRenderDelay) raise(1);
}

void Scene::DeleteAllCameraLayers() {
  mCameraLayers.DeleteAll();
  // The cache would otherwise keep answering with a camera no layer holds.
  mhViewCamera.Clear();
}

Camera* Scene::GetViewCamera() {
  // The cache is filled only on a hit; with no camera on any layer it stays empty and every call
  // walks the layers again.
  if (Camera* cached = mhViewCamera.Get()) return cached;
  for (CameraLayer* layer = mCameraLayers.GetHead(); layer; layer = LinkedList<CameraLayer, 0>::Next(layer))
    if (Camera* camera = layer->GetCamera()) {
      mhViewCamera = camera;
      return camera;
    }
  return nullptr;
}

void Scene::PushCamera(Camera* camera) {
  if (CameraLayer* bottom = GetBottomCameraLayer()) bottom->PushCamera(camera);
}

void Scene::PopCamera(Camera* camera) {
  if (CameraLayer* bottom = GetBottomCameraLayer()) bottom->RemoveCamera(camera);
}

void Scene::SetCamera(Camera* camera) {
  if (CameraLayer* bottom = GetBottomCameraLayer()) bottom->SetCamera(camera);
}

void Scene::OnCameraChanged() {
  // Cleared first, so the GetViewCamera below and any later caller recompute from the layers.
  mhViewCamera.Clear();
  lua_State* L = ScriptManager::GetState();
  if (L && mCameraChangeCallbacks.mSize > 0) {
    Camera* camera = GetViewCamera();
    Agent* agent = camera ? camera->GetAgent() : nullptr;
    if (agent) {
      // The agent's name is copied: a callback may rename or delete it.
      const String name = agent->GetName();
      for (int32_t i = 0; i < mCameraChangeCallbacks.mSize; ++i) {
        const String callback = mCameraChangeCallbacks[i];
        if (callback.empty()) continue;
        // The global is pushed at top + 1 with the name above it; settop then drops whatever the
        // call left behind.
        const int top = lua_gettop(L);
        lua_getfield(L, LUA_GLOBALSINDEX, callback.c_str());
        lua_pushlstring(L, name.c_str(), name.size());
        ScriptManager::CallFunctionAt(L, top + 1);
        lua_settop(L, top);
      }
    }
  }
  // Runs whether or not any callback was called.
  PostRenderUpdate(0x1);
}

void Scene::OnActiveCameraChanged(const String& text) {
  const char* all = text.c_str();
  const char* colon = std::strchr(all, ':');
  // Split at the first colon: "Main:Cam1" gives layer "Main" and agent "Cam1"; without a colon,
  // "Main" serves as both.
  const String layerName = colon ? String(all, size_t(colon - all)) : text;
  const String agentName = colon ? String(colon + 1) : text;
  // ":Cam1" leaves the layer name empty, so nothing changes.
  if (layerName.empty()) return;
  CameraLayer* bottom = GetBottomCameraLayer();
  for (CameraLayer* layer = mCameraLayers.GetHead(); layer;) {
    // The walk goes on from the next layer: a callback may not remove one,
    // but the selection may drop dead entries.
    CameraLayer* next = LinkedList<CameraLayer, 0>::Next(layer);
    // Every layer of that name is set, except that an empty agent name ("Main:") never touches the
    // bottom layer.
    if (!(layer == bottom && agentName.empty()) && layer->mName == layerName) layer->SetCameraByAgentName(agentName);
    layer = next;
  }
}
