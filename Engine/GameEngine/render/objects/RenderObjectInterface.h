#pragma once
// The base of everything a scene draws. Header only: the scene keeps its
// render objects in one list ordered by layer and reaches them through
// this base; the render-object work derives the mesh and text objects and
// fills in the drawing side.
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaTypes.h"
#include "render/objects/RenderInstContext.h"

#include <cstddef>
#include <cstdint>

class Agent;
class Scene;
class Camera;
class RenderObjectInterface;

// Defined by the scene (scene/SceneRender.cpp): the list a render object
// enters at construction and leaves at destruction.
void SceneAddRenderObject(Scene* scene, RenderObjectInterface* object);
void SceneRemoveRenderObject(Scene* scene, RenderObjectInterface* object);

class RenderObjectInterface : public ListNode<RenderObjectInterface, 0>,
                              public ListNode<RenderObjectInterface, 1>,
                              public ListNode<RenderObjectInterface, 2> {
public:
  static constexpr char kMetaTypeName[] = "class RenderObjectInterface";
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[4]{};
    SetMetaMembers(
        d, sMembers,
        {MetaMemberRow{"mpScene", int32_t(offsetof(RenderObjectInterface, mpScene)),
                       GetMetaClassDescription<Ptr<PtrBase>>},
         MetaMemberRow{"mpAgent", int32_t(offsetof(RenderObjectInterface, mpAgent)),
                       GetMetaClassDescription<Ptr<PtrBase>>},
         META_MEMBER(RenderObjectInterface, mRenderLayer), META_MEMBER(RenderObjectInterface, mRenderDirty)});
  }

  explicit RenderObjectInterface(Scene* scene) : mpScene(scene) {
    if (mpScene) SceneAddRenderObject(mpScene, this);
  }
  RenderObjectInterface(const RenderObjectInterface&) = delete;
  RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;
  virtual ~RenderObjectInterface() {
    if (mpScene) SceneRemoveRenderObject(mpScene, this);
  }

  // Called once before the first frame that draws the object (scene
  // preload or the render driver).
  virtual void Prepare() {}
  // Puts the object's render instances into the context's pass lists.
  virtual void AddRenderInsts(RenderInstContext* context) { (void)context; }
  virtual void SetAgent(Agent* agent) { mpAgent = agent; }
  // A new layer moves the object in its scene's ordered list.
  void SetRenderLayer(int32_t layer) {
    if (mpScene) SceneRemoveRenderObject(mpScene, this);
    mRenderLayer = layer;
    if (mpScene) SceneAddRenderObject(mpScene, this);
  }
  // Bits the per-frame update brings the object up to date for.
  void SetUpdateFlags(uint32_t bits) { mRenderDirty |= bits; }

  Scene* mpScene = nullptr; // uncounted
  Agent* mpAgent = nullptr; // uncounted; null until SetAgent
  int32_t mRenderLayer = 0;
  uint32_t mRenderDirty = 7;
};
