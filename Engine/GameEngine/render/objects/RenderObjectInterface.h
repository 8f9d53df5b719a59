#pragma once
// The base of everything a scene draws: the scene keeps its render objects
// in one list ordered by layer and reaches them through this base; the
// mesh and text objects derive from it. Render objects never draw: they
// put render instances into the pass lists they are handed.
#include "core/Geometry.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Vector.h"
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
    mpAgent = nullptr;
    mpScene = nullptr;
  }

  // The concrete mesh object behind the base, for the passes that only
  // work on meshes; null for every other kind.
  virtual RenderObjectInterface* GetObject() { return nullptr; }
  // Called once before the first frame that draws the object (scene
  // preload or the render driver).
  virtual void Prepare() {}
  // Puts the object's render instances into the context's pass lists. The
  // base adds one default instance to pass 3 and one to pass 14
  // (RenderObjectInterface.cpp).
  virtual void AddRenderInsts(RenderInstContext* context);
  // Draws the object's selection overlay; false when it has none.
  virtual bool DrawSelection() { return false; }
  virtual void Notify(void* argument) = 0;
  virtual void SetAgent(Agent* agent) { mpAgent = agent; }
  // Local-space bounds for the culling modes; null when the object has
  // none (such an object is never handed to a culling mode).
  virtual const BoundingBox* GetBoundingBox() { return nullptr; }
  virtual float GetObjectScale() { return 1.0f; }
  virtual Vector3 GetAxisScale() { return Vector3(1.0f, 1.0f, 1.0f); }
  // A new layer moves the object in its scene's ordered list, behind the
  // objects already on that layer; the same layer leaves it in place.
  virtual void SetRenderLayer(int32_t layer) {
    if (layer == mRenderLayer) return;
    mRenderLayer = layer;
    if (!mpScene) return;
    SceneRemoveRenderObject(mpScene, this);
    SceneAddRenderObject(mpScene, this);
  }
  // Bits the per-frame update brings the object up to date for; only the
  // concrete object clears them once it is up to date.
  uint32_t SetUpdateFlags(uint32_t bits) {
    mRenderDirty |= bits;
    return bits;
  }
  void ClearUpdateFlags() { mRenderDirty = 0; }

  Scene* mpScene = nullptr; // uncounted
  Agent* mpAgent = nullptr; // uncounted; null until SetAgent
  int32_t mRenderLayer = 0;
  uint32_t mRenderDirty = 7;
};
