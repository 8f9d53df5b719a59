#include "core/StandInCalls.h"
#include "scene/Camera.h"

namespace {
standin::Probe gProjectionProbe;
} // namespace

void CameraStandIn::OnUpdateAllProjections(std::function<void()> probe) { gProjectionProbe.Set(std::move(probe)); }

void Camera::DestroyAll() { standin::Record("Camera::DestroyAll"); }
void Camera::UpdateAllProjections() {
  standin::Record("Camera::UpdateAllProjections");
  gProjectionProbe();
}
