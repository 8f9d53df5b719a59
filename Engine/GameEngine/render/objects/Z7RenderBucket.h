#pragma once
// One batch of drawing into one render target: bind the target (and, for
// the shadow pass, a depth buffer), clear what was asked, draw the queued
// full-screen quads and then the queued pass lists, and, when the work went
// into the multisampled back buffer in place of the target, copy it over at
// the end. Built on the stack, filled, rendered once and dropped; its queue
// records live in the render frame heap, so a bucket allocates nothing on
// the global heap. A bucket never sorts: the pass lists were sorted when
// they were gathered. Main thread only.
#include "core/Color.h"
#include "core/LinkedList.h"
#include "render/device/RenderDevice.h"
#include "resource/Handle.h"

#include <cstdint>

class Camera;
class Scene;
class Z7EffectBinary;
class Z7RenderPassLists;
class Z7RenderTarget;
class Z7ZBuffer;
struct Z7RenderInst;

class Z7RenderBucket {
public:
  // Pass lists with the mask of the passes to draw (bit n: pass n).
  struct ManagerPass : ListNode<ManagerPass, 0> {
    Z7RenderPassLists* mpPassLists = nullptr;
    RenderViewport* mpViewport = nullptr; // null: the bucket's
    uint32_t mPassMask = 0;
  };
  // A full-screen quad of an effect; pass -1 draws every pass of it.
  struct QuadPass : ListNode<QuadPass, 0> {
    Handle<Z7EffectBinary> mhEffect; // its reference goes with the frame heap's reset
    Camera* mpCamera = nullptr;
    const Z7RenderInst* mpTemplate = nullptr;
    RenderViewport* mpViewport = nullptr; // null: the bucket's
    int32_t mPass = -1;
  };

  // A null target draws into the default target (the back buffer).
  Z7RenderBucket(Z7RenderTarget* target, bool bindOwnTarget, RenderViewport* viewport);
  // The shadow pass's form: the depth buffer is bound with the target, and
  // the target is always bound itself.
  Z7RenderBucket(Z7RenderTarget* target, Z7ZBuffer* depthBuffer, RenderViewport* viewport);
  Z7RenderBucket(const Z7RenderBucket&) = delete;
  Z7RenderBucket& operator=(const Z7RenderBucket&) = delete;
  virtual ~Z7RenderBucket();

  // False without queued work (nothing bound or cleared) or when a step
  // fails; End runs only with finish.
  virtual bool Render(bool finish);
  virtual bool Begin();
  virtual bool End();
  virtual bool DrawInstances();
  virtual void TakeRenderTarget();
  virtual void PushViewport(RenderViewport* viewport);
  virtual void PopViewport();

  void SetClearColor(const Color& color) {
    mClearColor = color;
    mbUseGlobalClearColor = false;
  }
  // Each returns the bucket, so calls chain. AddPass sets a bit of the
  // last queued pass lists' mask; before any it does nothing.
  Z7RenderBucket& AddPassLists(Z7RenderPassLists* passLists);
  Z7RenderBucket& AddPass(int pass);
  // The scene's own pass lists (the shadow pass); inline, so only code that
  // links the scene uses it.
  Z7RenderBucket& AddSceneLists(Scene* scene);
  Z7RenderBucket& AddQuadPass(const Handle<Z7EffectBinary>& effect, Camera* camera, int pass,
                              const Z7RenderInst* templateInst);
  // Unlinks every queued record (the frame heap owns them).
  void ClearPasses();

  const LinkedList<ManagerPass, 0>& GetManagerPasses() const { return mManagerPasses; }
  const LinkedList<QuadPass, 0>& GetQuadPasses() const { return mQuadPasses; }

  Z7RenderTarget* mpTarget = nullptr;
  Z7ZBuffer* mpDepthBuffer = nullptr;
  bool mbBindOwnTarget = false;
  bool mbClearColor = true;
  bool mbClearDepth = false;
  bool mbUseGlobalClearColor = true;
  Color mClearColor{0.0f, 0.0f, 0.0f, 1.0f};
  bool mbCopyAtEnd = false;
  bool mbOwnsDefaultTarget = false;
  RenderViewport* mpViewport = nullptr;
  bool mbViewportPushed = false;
  RenderViewport mSavedViewport;

private:
  LinkedList<ManagerPass, 0> mManagerPasses;
  LinkedList<QuadPass, 0> mQuadPasses;
};

// The scene's own pass lists; defined by the scene (scene/SceneRender.cpp).
Z7RenderPassLists* SceneGetRenderPassLists(Scene* scene);

inline Z7RenderBucket& Z7RenderBucket::AddSceneLists(Scene* scene) {
  return AddPassLists(scene ? SceneGetRenderPassLists(scene) : nullptr);
}
