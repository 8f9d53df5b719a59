#include "core/StandInCalls.h"
#include "render/objects/RenderScenes.h"

namespace {
std::function<void()>& Probe() {
  static std::function<void()> probe;
  return probe;
}
} // namespace

void RenderScenesStandIn::OnRenderScenes(std::function<void()> probe) { Probe() = std::move(probe); }

void RenderScenes() {
  standin::Record("RenderScenes");
  if (Probe()) Probe()();
}
