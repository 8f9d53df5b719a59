// The frame render driver: the flag word, the motion-blur hold, the ten
// stages of a scene with after effects and the direct drawing of the
// others, each stage one render bucket.
#include "render/objects/RenderScenes.h"

#include "core/Quaternion.h"
#include "core/Timer.h"
#include "core/Vector.h"
#include "core/WeakPtr.h"
#include "render/device/AfterEffects.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderTargetTable.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/objects/PostEffectParams.h"
#include "render/objects/RenderObjectViewport.h"
#include "render/objects/Z7RenderBucket.h"
#include "resource/io/FileSysBase.h"
#include "scene/CullingModes.h"
#include "scene/Scene.h"
#include "scene/modules/Camera.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// The motion check's memory. Made once and never destroyed: the weak
// pointer's slot must not be released after the slot pool at exit.
struct MotionMemory {
  WeakPtr<Camera> mhCamera;
  Vector3 mPosition;
  Vector3 mDirection;
};
MotionMemory& Motion() {
  static MotionMemory* memory = new MotionMemory;
  return *memory;
}
RenderScenesState& State() {
  static RenderScenesState state;
  return state;
}

bool IsAgentHidden(const Agent* agent) { return agent && agent->IsHidden(); }

// The camera's forward vector: its node's world rotation applied to +z,
// normalised unless it is (almost) zero.
Vector3 Forward(Camera* camera) {
  Agent* agent = camera->GetAgent();
  Node* node = agent ? agent->GetNode() : nullptr;
  if (!node) return Vector3(0.0f, 0.0f, 1.0f);
  return Normalized(node->GetGlobalQuaternion().Rotate(Vector3(0.0f, 0.0f, 1.0f)));
}
Vector3 Position(Camera* camera) {
  Agent* agent = camera->GetAgent();
  return agent ? agent->GetWorldPosition() : Vector3();
}

// The render mode (0 to 3) of the render quality setting.
int32_t RenderMode() { return Z7EffectManager::GetAfterEffectQuality(); }
bool PostEffectsPath() { return Z7EffectManager::GetCurQualityIndex() == 0; }

constexpr uint32_t Bit(int pass) { return 1u << pass; }
constexpr uint32_t Passes(std::initializer_list<int> passes) {
  uint32_t mask = 0;
  for (int pass : passes) mask |= Bit(pass);
  return mask;
}

// One stage's bucket: a target of the table (or the back buffer), what it
// clears, and up to two manager passes.
struct StageWork {
  int32_t mStage = 0;
  int32_t mTargetId = RenderBucketReport::kBackBuffer;
  bool mbClearColor = true;
  bool mbClearDepth = false;
  bool mbGlobalColor = true; // the device's background colour
  Color mColor;
  Z7RenderPassLists* mpLists[2] = {};
  uint32_t mMasks[2] = {};
};

Color WithAlpha(const Color& c, float alpha) { return Color(c.r, c.g, c.b, alpha); }

// Renders the work; true when the table target asked for exists (the
// bucket falls back to the back buffer otherwise).
bool Draw(const StageWork& work, Scene* scene, RenderObject_Viewport* viewport, bool finish) {
  Z7RenderTarget* target = nullptr;
  if (work.mTargetId >= 0 && RenderTargetTable::EnsureTarget(work.mTargetId))
    target = RenderTargetEntry::GetCurrent(RenderTargetTable::GetEntry(work.mTargetId));
  RenderViewport rect;
  if (viewport) viewport->GetViewport(rect);
  {
    Z7RenderBucket bucket(target, false, viewport ? &rect : nullptr);
    bucket.mbClearColor = work.mbClearColor;
    bucket.mbClearDepth = work.mbClearDepth;
    if (!work.mbGlobalColor) bucket.SetClearColor(work.mColor);
    for (int i = 0; i < 2; ++i) {
      if (!work.mpLists[i]) continue;
      bucket.AddPassLists(work.mpLists[i]);
      for (int pass = 0; pass < Z7RenderPassLists::kPassCount; ++pass)
        if (work.mMasks[i] & Bit(pass)) bucket.AddPass(pass);
    }
    bucket.Render(finish);
  }
  const RenderScenesListener& listener = RenderScenesListeners();
  if (listener.mOnBucket) {
    RenderBucketReport report;
    report.mStage = work.mStage;
    report.mTargetId = work.mTargetId;
    report.mbClearColor = work.mbClearColor;
    report.mbClearDepth = work.mbClearDepth;
    report.mClearColor = work.mbGlobalColor ? RenderDevice::GetClearColor() : work.mColor;
    for (int i = 0; i < 2; ++i) {
      if (!work.mpLists[i]) continue;
      report.mPasses |= work.mMasks[i];
      for (int pass = 0; pass < Z7RenderPassLists::kPassCount; ++pass)
        if (work.mMasks[i] & Bit(pass)) report.mInstanceCount += work.mpLists[i]->GetCount(pass);
    }
    report.mbFinish = finish;
    report.mpScene = scene;
    report.mpViewport = viewport;
    listener.mOnBucket(report);
  }
  return target != nullptr;
}

void MarkUsed(int32_t id) { RenderTargetTable::GetEntry(id).mbWritten = true; }

// The frame render flag word: the passes the render objects fill.
uint32_t BuildFlagWord(bool postEffects, bool shadowMapsDrawn) {
  uint32_t word = 0x4009;
  if (postEffects && TestRenderFrameFlags(kRenderFrameMotionBlur)) word |= 0x10;
  if (postEffects && TestRenderFrameFlags(kRenderFrameMotionBlur)) word |= 0x20;
  if (postEffects) word |= 0x2;
  if (postEffects && shadowMapsDrawn) word |= 0x4;
  if (postEffects && TestRenderFrameFlags(kRenderFrame2DShadow)) word |= 0x80000;
  if (postEffects && TestRenderFrameFlags(kRenderFrameDimSelection)) word |= 0x40000;
  else if (postEffects && TestRenderFrameFlags(kRenderFrameGlow)) word |= 0x30100;
  if (shadowMapsDrawn) word |= 0x9800;
  if (TestRenderFrameFlags(kRenderFrameSortedAlpha)) word |= 0xC0;
  word |= 0x200;
  // The cartoon switch is the one the previous frame's set-up left.
  const bool cartoon = PostEffectParams::Frame().mbCartoon;
  if (cartoon && RenderMode() != 3) word |= 0x7E00000;
  else if (cartoon) word |= 0x1000000;
  return word;
}

template <class Fn>
void ForEachVisibleViewport(Scene* scene, Fn&& fn) {
  for (RenderObject_Viewport* v = scene->mViewports.GetHead(); v; v = LinkedList<RenderObject_Viewport, 0>::Next(v))
    if (!IsAgentHidden(v->GetAgent())) fn(v);
}

} // namespace

RenderScenesListener& RenderScenesListeners() {
  static RenderScenesListener listener;
  return listener;
}

const RenderScenesState& GetRenderScenesState() { return State(); }

void ResetRenderScenesState() {
  State() = RenderScenesState();
  Motion().mhCamera.Clear();
  Motion().mPosition = Vector3();
  Motion().mDirection = Vector3();
}

bool CheckViewCameraMotion() {
  MotionMemory& memory = Motion();
  Scene* scene = Scene::GetFirstVisibleScene();
  if (!scene) {
    memory.mhCamera.Clear();
    return false;
  }
  Camera* camera = scene->GetViewCamera();
  if (!camera || camera != memory.mhCamera.Get()) {
    // A cut: the new camera's place and heading are remembered too, or the
    // next frame would measure the cut itself against the thresholds and
    // hold motion blur one frame longer.
    memory.mhCamera = camera;
    if (camera) {
      memory.mPosition = Position(camera);
      memory.mDirection = Forward(camera);
    }
    return false;
  }
  if (camera->GetFXDelayMotionBlur()) {
    camera->ClearDelayMotionBlur();
    return false;
  }
  bool still = true;
  if (camera->GetFXMotionBlurMovementThresholdEnabled() &&
      Distance(memory.mPosition, Position(camera)) > camera->GetFXMotionBlurMovementThreshold())
    still = false;
  if (camera->GetFXMotionBlurRotationThresholdEnabled()) {
    const float kPi = 3.14159265358979f;
    const float degrees = std::clamp(std::fabs(camera->GetFXMotionBlurRotationThreshold()), 0.0f, 180.0f);
    const float allowed = 1.0f - std::cos(degrees * kPi / 180.0f);
    const float c = Dot(Forward(camera), memory.mDirection);
    const float turn = std::fabs(1.0f - c);
    // The turn per 1/30 s against the threshold; a frame without time
    // that turned at all exceeds any threshold.
    const float delta = FrameClock::GetFrameTime();
    if (c < 0.0f) still = false;
    else if (turn > 0.0f && (delta <= 0.0f || allowed < turn / delta / 30.0f)) still = false;
  }
  memory.mPosition = Position(camera);
  memory.mDirection = Forward(camera);
  return still;
}

bool RenderSceneStage(int stage, Scene* scene, RenderObject_Viewport* viewport, bool afterEffectsQueued,
                      bool shadowMapsDrawn, bool isLast) {
  if (!scene) return true;
  Z7RenderPassLists* lists = viewport ? &viewport->mPassLists : &scene->mRenderPassLists;
  const bool cartoon = PostEffectParams::Frame().mbCartoon;
  const int32_t mode = RenderMode();
  const Color background = RenderDevice::GetClearColor();
  const int32_t mainOrBack = afterEffectsQueued ? 0 : RenderBucketReport::kBackBuffer;
  const Color clear(0.0f, 0.0f, 0.0f, 0.0f);
  StageWork work;
  work.mStage = stage;
  work.mpLists[0] = lists;
  auto colored = [&work](const Color& c) {
    work.mbGlobalColor = false;
    work.mColor = c;
  };
  switch (stage) {
    case 0: {
      if (!cartoon || mode == 3) return true;
      work.mTargetId = 19;
      colored(WithAlpha(background, mode == 2 ? 0.0f : 0.5f));
      work.mMasks[0] = Bit(mode == 2 ? 25 : 23);
      Draw(work, scene, viewport, isLast);
      MarkUsed(19);
      if (mode == 2) {
        work.mbClearColor = false;
        work.mMasks[0] = Bit(26);
        Draw(work, scene, viewport, isLast);
      }
      return true;
    }
    case 1: {
      const bool ownTarget = RenderDevice::GetMultisampleLevel() == 0 && PostEffectsPath();
      work.mTargetId = ownTarget ? 23 : mainOrBack;
      work.mbClearDepth = true;
      work.mMasks[0] = Bit(0);
      Draw(work, scene, viewport, isLast);
      if (ownTarget) MarkUsed(23);
      return true;
    }
    case 2: {
      Camera* camera = scene->GetViewCamera();
      if (!camera || !camera->GetFXMotionBlurEnabled()) return true;
      work.mTargetId = 32;
      colored(clear);
      work.mMasks[0] = Bit(4);
      work.mpLists[1] = lists;
      work.mMasks[1] = Bit(5);
      if (Draw(work, scene, viewport, isLast)) MarkUsed(32);
      return true;
    }
    case 3: {
      const uint32_t mask = Bit(1) | (shadowMapsDrawn ? Bit(2) : 0u);
      // Nothing to draw: not even the clear.
      if (lists->GetCount(1) + (shadowMapsDrawn ? lists->GetCount(2) : 0) == 0) return true;
      work.mTargetId = 28;
      colored(clear);
      work.mMasks[0] = mask;
      Draw(work, scene, viewport, isLast);
      MarkUsed(28);
      return true;
    }
    case 4: {
      work.mTargetId = mainOrBack;
      colored(WithAlpha(background, 1.0f));
      work.mMasks[0] = Passes({3, 9, 14}) | (shadowMapsDrawn ? Passes({11, 12, 15}) : 0u) | (cartoon ? Bit(24) : 0u);
      Draw(work, scene, viewport, isLast);
      if (afterEffectsQueued) MarkUsed(0);
      return true;
    }
    case 5: {
      if (!scene->mbSortedAlpha) return true;
      work.mTargetId = 22;
      colored(WithAlpha(scene->mFogColor, 0.0f));
      work.mMasks[0] = Passes({6, 7});
      Draw(work, scene, viewport, isLast);
      MarkUsed(22);
      return true;
    }
    case 6: {
      if (!TestRenderFrameFlags(kRenderFrame2DShadow)) return true;
      work.mTargetId = 7;
      colored(Color(1.0f, 1.0f, 1.0f, 0.0f));
      work.mMasks[0] = Bit(19);
      Draw(work, scene, viewport, isLast);
      MarkUsed(7);
      return true;
    }
    case 7: {
      work.mTargetId = 6;
      if (TestRenderFrameFlags(kRenderFrameDimSelection)) {
        work.mMasks[0] = Bit(18);
      } else if (TestRenderFrameFlags(kRenderFrameGlow)) {
        colored(WithAlpha(scene->mGlowClearColor, 0.0f));
        // The glow always comes from the scene's own lists.
        work.mpLists[0] = &scene->mRenderPassLists;
        work.mMasks[0] = Passes({8, 16, 17});
      } else {
        return true;
      }
      Draw(work, scene, viewport, isLast);
      MarkUsed(6);
      return true;
    }
    case 8:
    case 9: {
      if (!cartoon || mode == 2 || mode == 3) return true;
      work.mTargetId = 21;
      if (stage == 8) {
        colored(clear);
        work.mMasks[0] = Bit(22);
      } else {
        work.mbClearColor = false;
        work.mbClearDepth = true;
        work.mMasks[0] = Bit(21);
      }
      Draw(work, scene, viewport, isLast);
      if (stage == 9) MarkUsed(21);
      return true;
    }
    default: return true;
  }
}

bool RenderSceneDirect(Scene* scene, RenderObject_Viewport* viewport, bool clearColor, bool clearDepth, float scale,
                       bool finish, bool skipWhenUnscaled) {
  if (!scene) return true;
  StageWork work;
  work.mStage = RenderBucketReport::kDirect;
  work.mpLists[0] = viewport ? &viewport->mPassLists : &scene->mRenderPassLists;
  work.mMasks[0] = Passes({0, 3, 14});
  work.mbClearColor = clearColor;
  if (scale < 1.0f) {
    // No frame-buffer-scale target is ever acquired (the frame always
    // draws at scale 1), so this bucket falls back to the back buffer.
    work.mbGlobalColor = false;
    work.mColor = WithAlpha(RenderDevice::GetClearColor(), 1.0f);
    Draw(work, scene, viewport, finish);
    return true;
  }
  if (skipWhenUnscaled) return true;
  work.mbClearDepth = clearDepth;
  Draw(work, scene, viewport, true);
  return true;
}

bool RenderScenes() {
  const RenderScenesListener& listener = RenderScenesListeners();
  if (listener.mOnFrame) listener.mOnFrame();
  RenderScenesState& state = State();

  // 1-2: the motion-blur hold, the paths of this frame.
  if (!CheckViewCameraMotion()) state.mMotionBlurHold = 10;
  else if (state.mMotionBlurHold > 0) --state.mMotionBlurHold;
  const bool postEffects = PostEffectsPath();
  const bool shadowsWanted = postEffects && RenderDevice::GetShadowQuality() != 2;

  // 3-5: the after effects of every visible scene with them.
  for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene())
    if (!scene->IsHidden() && scene->mbAfterEffectEnabled) SelectScenePasses(scene);
  if (state.mMotionBlurHold != 0) SetRenderFrameFlags(kRenderFrameMotionBlur, false);
  const AfterEffectState& effects = AfterEffects();
  const bool afterEffectsQueued = !effects.mQueues[0].empty() || !effects.mQueues[1].empty();

  // 6-8: shadow maps of the first visible scene only.
  RenderDevice::SetTargetLetterbox(false);
  RenderDevice::SetWindowViewport();
  Scene* first = Scene::GetFirstVisibleScene();
  const bool shadowMapsDrawn = shadowsWanted && first && first->RenderShadowMaps();
  RenderDevice::ResetWindowViewportFlag();

  // 9-11: the main target, the trees, the flag word. (The game window's
  // per-frame hook does nothing in any of its message modes.)
  if (afterEffectsQueued) {
    RenderTargetTable::BeginFrame();
    BuildAfterEffectTrees();
  }
  RenderDevice::SetTargetLetterbox(true);
  const uint32_t flagWord = BuildFlagWord(postEffects, shadowMapsDrawn);
  state.mFlagWord = flagWord;

  // 12-13: gathering, then the completed file requests.
  for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene()) {
    if (scene->IsHidden()) continue;
    uint32_t flags = flagWord;
    scene->SetupFrameEffects(scene->GetViewCamera(), GetCullingMode(0), flags);
  }
  if (FileSysBase* fs = FileSysBase::Get()) fs->ProcessCompletedAsyncRequests();

  // 14: the scenes with after effects, stage by stage, each stage for the
  // scene and then its visible viewports; the last one finishes.
  bool afterEffectSceneDrawn = false;
  for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene()) {
    if (scene->IsHidden() || !scene->mbAfterEffectEnabled || !RenderDevice::SetWindowViewport()) continue;
    const int32_t count = scene->CountVisibleViewports();
    for (int stage = 0; stage < 10; ++stage) {
      RenderSceneStage(stage, scene, nullptr, afterEffectsQueued, shadowMapsDrawn, count == 0);
      int32_t index = 0;
      ForEachVisibleViewport(scene, [&](RenderObject_Viewport* v) {
        ++index;
        RenderSceneStage(stage, scene, v, afterEffectsQueued, shadowMapsDrawn, index == count);
      });
      if (stage == 1 && scene->IsAmbientOcclusionActive() && postEffects)
        RenderQueuedPass(AfterEffectPass::kOcclusionUpSample, false);
    }
    afterEffectSceneDrawn = true;
    RenderDevice::ResetWindowViewportFlag();
    RenderDevice::ClearDepthStencil();
  }

  // 15: the after-effect trees over the stages' result; only the last tree
  // draws its final pass into the back buffer.
  if (afterEffectsQueued) {
    RenderDevice::SetTargetLetterbox(false);
    RenderDevice::PushDepthStencilSurface();
    RenderTargetTable::SwapMain(true);
    if (afterEffectSceneDrawn && RenderDevice::SetWindowViewport()) {
      const int32_t trees = effects.mTreeCounts[0];
      for (int slot = 0; slot < trees; ++slot) {
        bool writesMain = false;
        RenderAfterEffectTree(slot, slot == trees - 1, writesMain);
        RenderTargetTable::ReleaseTransient(writesMain);
      }
      RenderDevice::ResetWindowViewportFlag();
    }
    RenderDevice::PopDepthStencilSurface();
    RenderDevice::ClearLetterboxBars(15);
    RenderDevice::SetTargetLetterbox(true);
  }

  // 16: the scenes without after effects, straight into the back buffer;
  // only the first clears, and only when no stage drew before it.
  bool firstDirect = true;
  for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene()) {
    if (scene->IsHidden() || scene->mbAfterEffectEnabled || !RenderDevice::SetWindowViewport()) continue;
    const bool clear = firstDirect && !afterEffectSceneDrawn;
    firstDirect = false;
    RenderSceneDirect(scene, nullptr, clear, clear, 1.0f, true, false);
    ForEachVisibleViewport(
        scene, [&](RenderObject_Viewport* v) { RenderSceneDirect(scene, v, true, clear, 1.0f, true, false); });
    RenderDevice::ResetWindowViewportFlag();
    RenderDevice::ClearDepthStencil();
  }

  // 17-18: every table target back to the pool, the trees and queues gone,
  // the shadow targets released.
  RenderTargetTable::EndFrame();
  ClearAfterEffectQueues();
  for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene())
    scene->ReleaseShadowTargets();
  return true;
}
