#pragma once
// Small steps every parameter block takes: whether the pass reads a
// parameter, a camera's or scene's view through the hooks, and four floats
// written as one vector.
#include "core/Color.h"
#include "render/device/FnvHash.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/RenderViews.h"
#include "render/device/Z7Effect.h"

namespace effectparams {

inline bool Uses(const Z7EffectParameters& parameters, int index) { return index >= 0 && parameters.Test(index); }

inline bool ViewOf(Camera* camera, CameraRenderView& view) {
  const auto& hook = RenderDevice::Hooks().mCameraView;
  return camera && hook && hook(camera, view);
}

inline bool ViewOf(Scene* scene, SceneRenderView& view) {
  const auto& hook = RenderDevice::Hooks().mSceneView;
  return scene && hook && hook(scene, view);
}

inline void SetVector(Z7Effect& effect, int index, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  effect.SetVector(index, v);
}

// A colour's four components into a state hash, red first.
inline void AddColor(uint32_t& hash, const Color& c) {
  const float v[4] = {c.r, c.g, c.b, c.a};
  FnvHash::AddFloats(hash, v, 4);
}

} // namespace effectparams
