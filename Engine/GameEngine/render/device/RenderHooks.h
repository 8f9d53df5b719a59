#pragma once
// What the render device needs of the engine above it (the preferences,
// the game window, the cameras), filled by those owners at start-up. An
// empty member does nothing and answers the headless default: no
// preferences, no window.
#include "core/Rect.h"

#include <cstdint>
#include <functional>

class PropertySet;
class String;
class Agent;
class Camera;
class LightInstance;
class LightGroupInstance;
class MoviePlayer;
class Scene;
class Z7Texture;
class RenderPassInfo;
struct CameraRenderView;
struct SceneRenderView;
struct MovieRenderView;
struct LightRenderView;
struct LightGroupRenderView;
struct ShadowCastersRenderView;
struct Transform;
struct Vector3;
struct Color;
struct Matrix4;

struct RenderHooks {
  // The engine's preferences (loaded), or null.
  std::function<PropertySet*()> mPreferences;
  // The game window's presentation styles.
  std::function<void()> mApplyWindowedStyles;
  std::function<void()> mApplyFullscreenStyles;
  // Moves the game window to its stored position ("Game Window Position")
  // and gives its client area the window size.
  std::function<void()> mRestoreWindowPosition;
  // The game window's display rectangle; false without a window.
  std::function<bool(Rect&)> mGetClientRect;
  // Brings the device window to the foreground.
  std::function<void(uintptr_t)> mSetForeground;
  // Every camera takes the new screen into its planes
  // (Camera::UpdateAllProjections).
  std::function<void()> mUpdateAllProjections;
  // The processors of the machine (plat::ProcessorCount() when empty).
  std::function<int()> mProcessorCount;

  // The draw pipeline's views of a camera and of a scene; false (or empty)
  // leaves the view at its defaults.
  std::function<bool(Camera*, CameraRenderView&)> mCameraView;
  std::function<bool(Scene*, SceneRenderView&)> mSceneView;
  // The lights' views, filled by the render objects; false leaves
  // the view at its defaults. mShadowCasters answers false when no
  // shadow-casting light reaches the agent.
  std::function<bool(LightInstance*, LightRenderView&)> mLightView;
  std::function<bool(LightGroupInstance*, LightGroupRenderView&)> mLightGroupView;
  std::function<bool(Agent*, ShadowCastersRenderView&)> mShadowCasters;
  // An agent's scene, or null.
  std::function<Scene*(Agent*)> mAgentScene;
  // A movie's plane textures; false: no movie.
  std::function<bool(MoviePlayer*, MovieRenderView&)> mMovieView;
  // An agent's node world transform, brought up to date; false without one.
  std::function<bool(Agent*, Transform&)> mAgentWorld;
  // The camera of a projection (Camera::FindOrCreateForProjection); null
  // when there is none.
  std::function<Camera*(const Matrix4&)> mCameraForProjection;
  // Offers the platform's hardware-exit event to the game engine (each
  // splash frame).
  std::function<void()> mOfferHardwareExit;
  // A textured quad about to draw (texture, position, size, colour), for
  // traces.
  std::function<void(Z7Texture*, const Vector3&, const Vector3&, const Color&)> mOnTexturedQuad;
  // A splash image about to show, for traces.
  std::function<void(const String&)> mOnSplash;
  // The k-th shadow map (k from 1) of the first open, visible scene that has
  // k of them; null when none has.
  std::function<Z7Texture*(int)> mSceneShadowMap;
  // The after-effect tree nodes: made for a pass with its children (the
  // producers of its inputs, recursively; null when that fails), rendered
  // (into the main target or not) and destroyed. Empty members use the
  // headless node, which records its renders.
  std::function<void*(RenderPassInfo&)> mCreateAfterEffectNode;
  std::function<bool(void*, bool)> mRenderAfterEffectNode;
  std::function<void(void*)> mDestroyAfterEffectNode;

  // Listeners of the device's life, for traces: a creation (back-buffer
  // size, windowed, sRGB, shader levels, render quality level), a reset,
  // a present that reached the display.
  std::function<void(int32_t, int32_t, bool, bool, uint32_t, uint32_t, int32_t)> mOnCreated;
  std::function<void()> mOnReset;
  std::function<void()> mOnPresent;
  // The device and the Direct3D object are gone (RenderDevice::Shutdown).
  std::function<void()> mOnShutdown;
};
