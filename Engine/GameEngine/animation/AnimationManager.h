#pragma once
#include <cstdint>

// The per-agent animation update. So far a stand-in
// (AnimationManagerStandIn.cpp) that records its calls.
class AnimationManager {
public:
  // Bit 0: skeleton poses of agents not hidden; bit 2: mesh render objects;
  // bit 3: values driven by the agents' transient and runtime properties.
  static void UpdateAgents(uint32_t optionMask);
};

// Steps every node mover by the frame delta.
void UpdateNodeMovers(float delta);
