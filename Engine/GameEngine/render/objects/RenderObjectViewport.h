#pragma once
// A render object drawn as a second view of its scene through a named
// camera agent, into a rectangle of the screen. The least the scene and
// the viewport module need of it: its scene's viewport list, its own pass
// lists, the gathering the scene asks for each frame, its agent and its
// four keys; the render-objects work adds the drawing.
#include "core/LinkedList.h"
#include "core/Rect.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7RenderPassLists.h"
#include "resource/Handle.h"

#include <cstdint>

class Agent;
class Scene;
class RenderObject_Viewport;
struct MetaClassDescription;

// Defined by the scene (scene/SceneRender.cpp).
void SceneAddViewport(Scene* scene, RenderObject_Viewport* viewport);
void SceneRemoveViewport(Scene* scene, RenderObject_Viewport* viewport);

class RenderObject_Viewport : public ListNode<RenderObject_Viewport, 0> {
public:
  // Members mViewportOrigin, mViewportSize, mbViewportRelative, mCamera;
  // the description makes no object, and its construct and copy do nothing.
  static constexpr char kMetaTypeName[] = "class RenderObject_Viewport";
  static void InitMetaClassDescription(MetaClassDescription& d);

  explicit RenderObject_Viewport(Scene* scene) : mpScene(scene) {
    if (mpScene) SceneAddViewport(mpScene, this);
  }
  RenderObject_Viewport(const RenderObject_Viewport&) = delete;
  RenderObject_Viewport& operator=(const RenderObject_Viewport&) = delete;
  virtual ~RenderObject_Viewport() {
    ReleaseKeys();
    if (mpScene) SceneRemoveViewport(mpScene, this);
  }

  Agent* GetAgent() const { return mpAgent; }
  void SetAgent(Agent* agent) { mpAgent = agent; }
  // The agent and its property set: binds the four keys and delivers their
  // values.
  void SetAgent(Agent* agent, const Handle<PropertySet>& agentProps);
  void ClearPassLists() { mPassLists.Clear(); }
  // Gathers the scene's render objects of visible agents through the
  // camera agent named by "Viewport Camera" into the viewport's own pass
  // lists and sorts the passes of the flag word; without that agent or its
  // camera the lists stay empty. Defined by the scene (scene/SceneRender.cpp),
  // which owns cameras and culling.
  void GatherRenderInsts(uint32_t& flags);
  void SetViewportOrigin(const Vector2& v) { mViewportOrigin = v; }
  void SetViewportSize(const Vector2& v) { mViewportSize = v; }
  void SetViewportRelative(bool relative) { mbViewportRelative = relative; }
  void SetCamera(const String& name) { mCamera = name; }
  // The rectangle in whole pixels: relative values are fractions of the
  // game's target viewport (offset by its corner), absolute ones pixels.
  // This form takes the target viewport of the game window's display area.
  Rect GetViewport() const;
  // The same rectangle for drawing: relative to the target viewport of the
  // back buffer; the depth range is 0 to 1.
  void GetViewport(RenderViewport& out) const;

  Scene* mpScene = nullptr; // uncounted
  Agent* mpAgent = nullptr; // uncounted
  Z7RenderPassLists mPassLists;
  Vector2 mViewportOrigin;
  Vector2 mViewportSize;
  bool mbViewportRelative = true;
  String mCamera;

private:
  void ToPixels(const Rect& target, int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
  void ReleaseKeys();
  Handle<PropertySet> mhKeyProps; // the set whose keys are bound
};
