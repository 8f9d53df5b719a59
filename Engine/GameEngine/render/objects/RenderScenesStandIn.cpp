/*
 * Records each RenderScenes call, then runs the probe a test installed through OnRenderScenes.
 */
#include "core/StandInCalls.h"
#include "render/objects/RenderScenes.h"

namespace {
standin::Probe gRenderProbe;
} // namespace

void RenderScenesStandIn::OnRenderScenes(std::function<void()> probe) { gRenderProbe.Set(std::move(probe)); }

void RenderScenes() {
  standin::Record("RenderScenes");
  gRenderProbe();
}
