#pragma once
#include <functional>

// The per-frame render driver. So far a stand-in (RenderScenesStandIn.cpp)
// that records its call.
void RenderScenes();

// The stand-in's switches for tests.
struct RenderScenesStandIn {
  // Called inside RenderScenes, where the scenes' render objects run (null:
  // nothing).
  static void OnRenderScenes(std::function<void()> probe);
};
