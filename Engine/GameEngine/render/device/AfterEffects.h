#pragma once
// The frame's after effects: which passes run for a scene (selected from
// its keys, its view camera and the quality settings, and queued), the
// trees of passes built from the queues (a pass's producers become its
// children), and the render feature mask the scene renderer reads. The
// tree nodes themselves are the render driver's (RenderHooks); without it
// a headless node records its renders. Main thread only.
#include "core/Color.h"
#include "render/device/RenderPassInfo.h"
#include "render/device/RenderViews.h"

#include <cstdint>

class Scene;
class Camera;

namespace AfterEffectPass {
// Pass ids are effect catalogue indices.
enum : int32_t {
  kDepthOfField = 30,
  kGlow = 29,
  kDimSelection = 31,
  k2DShadowFinal = 28,
  kColor = 38,
  kLevels = 39,
  kOutline = 45,
  kFinalOutline = 46,
  kSortedAlpha = 56,
  kAntialias = 57,
  kRadialBlur = 60,
  kMotionBlur = 61,
  kFXAA = 66,
  kOcclusionUpSample = 68,
};
} // namespace AfterEffectPass

// Render feature mask bits.
enum RenderFrameFlag : uint32_t {
  kRenderFrameDepthOfField = 0x1,
  kRenderFrameGlow = 0x2,
  kRenderFrameDimSelection = 0x4,
  kRenderFrame2DShadow = 0x8,
  kRenderFrameColor = 0x10,
  kRenderFrameLevels = 0x20,
  kRenderFrameSortedAlpha = 0x40,
  kRenderFrameAntiAliasing = 0x80,
  kRenderFrameRadialBlur = 0x100,
  kRenderFrameMotionBlur = 0x200,
};

struct AfterEffectState {
  static constexpr int kTreeSlots = 10;
  using Queue = RenderPassInfo::Queue;

  Queue mQueues[2];
  void* mpTrees[2][kTreeSlots] = {};
  RenderPassInfo* mpTreeRoots[2][kTreeSlots] = {};
  int32_t mTreeCounts[2] = {};
  uint32_t mFeatureMask = 0;
  int32_t mCurrentPass = -1;
  float mDimAmount = 0.0f;
  bool mbEnabled = true; // RenderAfterEffectsOnOff
  Camera* mpFrameCamera = nullptr;
  bool mbFrameCameraView = false;
  CameraRenderView mFrameCameraView;
  float mAmbientOcclusionRadius = 0.0f;
};
AfterEffectState& AfterEffects();

// The frame's after-effect values that the screen-space parameters write;
// the render objects set them each frame.
struct AfterEffectFrameValues {
  float mOutlineDistFader = 0.0f, mOutlineDistFaderColors = 0.0f, mOutlineAlpha = 1.0f;
  float mCartoonNearZ = 0.0f, mCartoonFarZ = 0.0f;
  int32_t mTempTargetId = 35; // the target sTempTextureMap reads
  Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mFXColorOpacity = 0.0f;
  float mLevelsWhite = 1.0f, mLevelsBlack = 0.0f, mLevelsIntensity = 1.0f;
  float mRadialBlurIntensity = 0.0f, mRadialBlurInRadius = 0.0f, mRadialBlurOutRadius = 1.0f;
  Color mRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
  float mRadialBlurTintIntensity = 0.0f, mRadialBlurScale = 0.5f;
  float mFrameTime = 1.0f / 60.0f; // seconds
  float mMotionBlurIntensity = 0.0f;
  float m2DShadowBackgroundStrength = 0.0f, m2DShadowContourStrength = 0.0f;
  int32_t mEffectType = -1; // the after effect being drawn
};
AfterEffectFrameValues& AfterEffectFrame();

// Queues the scene's passes for this frame and sets the feature mask.
void SelectScenePasses(Scene* scene);
// Trees of queue 0, then of queue 1; false at the first failure (the
// entries not yet taken stay queued).
bool BuildAfterEffectTrees();
// Forgets the frame camera, empties both queues and destroys every tree.
void ClearAfterEffectQueues();
// Empties the pass table and destroys every tree.
void ClearAfterEffectTrees();
bool RenderAfterEffectTree(int slot, bool toMain, bool& writesMain);
bool RenderQueuedPass(int32_t passId, bool toMain);
uint32_t SetRenderFrameFlags(uint32_t bits, bool on);
bool TestRenderFrameFlags(uint32_t bits);
void SetDimAmount(float amount);
// The frame camera's view for the screen-space parameters; false without
// one.
bool GetAfterEffectCameraView(CameraRenderView& view);
float GetAfterEffectAmbientOcclusionRadius();
