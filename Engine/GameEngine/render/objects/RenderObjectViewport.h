#pragma once
// A render object drawn as a second view of its scene: the least the scene
// needs of it (its viewport list, the viewport's own pass lists, the
// gathering it asks for each frame, its agent). Header only; the viewport
// work adds its keys and the drawing.
#include "core/LinkedList.h"
#include "render/device/Z7RenderPassLists.h"

#include <cstdint>

class Agent;
class Scene;
class RenderObject_Viewport;

// Defined by the scene (scene/SceneRender.cpp).
void SceneAddViewport(Scene* scene, RenderObject_Viewport* viewport);
void SceneRemoveViewport(Scene* scene, RenderObject_Viewport* viewport);

class RenderObject_Viewport : public ListNode<RenderObject_Viewport, 0> {
public:
  explicit RenderObject_Viewport(Scene* scene) : mpScene(scene) {
    if (mpScene) SceneAddViewport(mpScene, this);
  }
  RenderObject_Viewport(const RenderObject_Viewport&) = delete;
  RenderObject_Viewport& operator=(const RenderObject_Viewport&) = delete;
  virtual ~RenderObject_Viewport() {
    if (mpScene) SceneRemoveViewport(mpScene, this);
  }

  Agent* GetAgent() const { return mpAgent; }
  void SetAgent(Agent* agent) { mpAgent = agent; }
  void ClearPassLists() { mPassLists.Clear(); }
  // Gathers the scene's view through the viewport's camera into its own
  // pass lists; headless so far: the call is counted.
  virtual void GatherRenderInsts(uint32_t& flags) {
    ++mGatherCount;
    mLastFlags = flags;
  }

  Scene* mpScene = nullptr; // uncounted
  Agent* mpAgent = nullptr; // uncounted
  Z7RenderPassLists mPassLists;
  int32_t mGatherCount = 0;
  uint32_t mLastFlags = 0;
};
