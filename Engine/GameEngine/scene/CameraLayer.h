#pragma once
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/String.h"
#include "core/WeakPtr.h"

#include <cstdint>
#include <vector>

class Camera;
class Scene;

// One named, numbered layer of a scene's camera stack: weak references to
// the cameras pushed onto it, front first; the first live one is the
// layer's camera. Scene start adds the scene's own layer (its name, 0);
// chores add layers keyed by their owner's address; shutdown deletes
// every layer.
class CameraLayer : public ListNode<CameraLayer, 0> {
public:
  CameraLayer() = default;
  CameraLayer(const CameraLayer&) = delete;
  CameraLayer& operator=(const CameraLayer&) = delete;

  static Pool& GetPool() { return DeclareClassPool<CameraLayer>("CameraLayer", 16, 16); }
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // The front live camera; dead entries before it are dropped.
  Camera* GetCamera();
  // Announces the change; nothing for null or the current camera.
  void PushCamera(Camera* camera);
  // Its first entry; announces only when it was the view camera.
  void RemoveCamera(Camera* camera);
  // The camera alone on the layer (null empties it).
  void SetCamera(Camera* camera);
  // The camera of the scene's agent of that name.
  void SetCameraByAgentName(const String& agentName);

  Scene* mpScene = nullptr;
  String mName;
  intptr_t mPriority = 0;
  std::vector<WeakPtr<Camera>> mCameras; // front first
};
