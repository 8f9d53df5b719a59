#pragma once
// The per-frame render driver: decides the frame's render flag word, holds
// motion blur after camera cuts, draws the first visible scene's shadow
// maps, lets every visible scene and its viewports gather, draws scenes
// with after effects through ten stages into the render-target table and
// the after-effect trees, and the others straight into the back buffer.
// Every stage is one render bucket. Defined by the scene target
// (scene/RenderScenes.cpp), which owns scenes and cameras. Main thread
// only.
#include "core/Color.h"

#include <cstdint>
#include <functional>

class Scene;
class RenderObject_Viewport;

// What one rendered bucket of the driver did.
struct RenderBucketReport {
  static constexpr int32_t kDirect = -1;     // the stage of RenderSceneDirect
  static constexpr int32_t kBackBuffer = -1; // the target id of the back buffer
  int32_t mStage = 0;
  int32_t mTargetId = kBackBuffer; // the table id asked for
  bool mbClearColor = false;
  bool mbClearDepth = false;
  Color mClearColor;
  uint32_t mPasses = 0;       // bit n: pass n queued, over every manager pass
  int32_t mInstanceCount = 0; // instances in those passes
  bool mbFinish = false;
  const Scene* mpScene = nullptr;
  const RenderObject_Viewport* mpViewport = nullptr; // null: the scene itself
};

// Listeners for tests and the render trace; empty members hear nothing.
struct RenderScenesListener {
  std::function<void()> mOnFrame; // at the start of each RenderScenes call
  std::function<void(const RenderBucketReport&)> mOnBucket;
};
RenderScenesListener& RenderScenesListeners();

// The frame; always true.
bool RenderScenes();
// True when the first visible scene's view camera is the one of the
// previous call and moved and turned less than its thresholds.
bool CheckViewCameraMotion();
// One stage (0 to 9) for a scene or one of its viewports.
bool RenderSceneStage(int stage, Scene* scene, RenderObject_Viewport* viewport, bool afterEffectsQueued,
                      bool shadowMapsDrawn, bool isLast);
// Passes 0, 3 and 14 of a scene or viewport straight into the back buffer
// (below scale 1, into the frame-buffer-scale target).
bool RenderSceneDirect(Scene* scene, RenderObject_Viewport* viewport, bool clearColor, bool clearDepth, float scale,
                       bool finish, bool skipWhenUnscaled);

// The values the driver keeps between frames (with the last view camera,
// its position and direction, inside the driver).
struct RenderScenesState {
  int32_t mMotionBlurHold = 0; // frames left with motion blur suppressed
  uint32_t mFlagWord = 0;      // the render flag word of the last frame
};
const RenderScenesState& GetRenderScenesState();
// Back to the start-up values: no hold, no camera remembered.
void ResetRenderScenesState();
