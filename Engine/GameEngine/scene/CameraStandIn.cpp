#include "core/StandInCalls.h"
#include "scene/Camera.h"

namespace {
std::function<void()>& Probe() {
  static std::function<void()> probe;
  return probe;
}
} // namespace

void CameraStandIn::OnUpdateAllProjections(std::function<void()> probe) { Probe() = std::move(probe); }

void Camera::DestroyAll() { standin::Record("Camera::DestroyAll"); }
void Camera::UpdateAllProjections() {
  standin::Record("Camera::UpdateAllProjections");
  if (Probe()) Probe()();
}
