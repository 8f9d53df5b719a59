/*
 * Keeps each scene's view camera in a static map keyed by scene: SetViewCamera stores a non-null
 * camera and erases the entry for null, and GetViewCamera answers the stored camera or null.
 * UpdateAllProjections records itself, then runs the probe last given to OnUpdateAllProjections;
 * DestroyAll only records itself.
 */
#include "core/StandInCalls.h"
#include "render/device/RenderDevice.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <algorithm>
#include <map>

namespace {
standin::Probe gProjectionProbe;
std::map<const Scene*, Camera*>& ViewCameras() {
  static std::map<const Scene*, Camera*> cameras;
  return cameras;
}
} // namespace

void CameraStandIn::OnUpdateAllProjections(std::function<void()> probe) { gProjectionProbe.Set(std::move(probe)); }

void CameraStandIn::SetViewCamera(Scene* scene, Camera* camera) {
  if (camera) ViewCameras()[scene] = camera;
  else ViewCameras().erase(scene);
}

void Camera::DestroyAll() { standin::Record("Camera::DestroyAll"); }
void Camera::UpdateAllProjections() {
  standin::Record("Camera::UpdateAllProjections");
  gProjectionProbe();
}

// Fractions are clamped to 0..1 first: (0.5, 2.0) on a 640 by 480 viewport gives (320, 480).
Vector2 Camera::ViewportFractionToPixels(const Vector2& fractions) const {
  const Rect viewport = RenderDevice::GetViewport();
  return Vector2(std::clamp(fractions.x, 0.0f, 1.0f) * float(viewport.Width()),
                 std::clamp(fractions.y, 0.0f, 1.0f) * float(viewport.Height()));
}

// Both ignore the position and answer the camera's stored direction.
Vector3 Camera::ViewportPosToWorldDir(int32_t, int32_t) const { return mDirection; }
Vector3 Camera::ScreenPosToWorldDir(int32_t, int32_t) const { return mDirection; }

Camera* Scene::GetViewCamera() const {
  auto it = ViewCameras().find(this);
  return it == ViewCameras().end() ? nullptr : it->second;
}
