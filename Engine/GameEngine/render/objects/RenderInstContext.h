#pragma once
// What a render object is handed when it puts its instances into pass
// lists: built on the stack by the scene (or a viewport) each gathering.
#include <cstdint>

class Camera;
class Z7RenderPassLists;
class Z7CullingModeInterface;

struct RenderInstContext {
  Z7RenderPassLists* mpPassLists = nullptr;
  uint32_t mFlags = 0; // the frame's render flag word: the passes wanted
  Camera* mpCamera = nullptr;
  Z7CullingModeInterface* mpCulling = nullptr;
  bool mbViewport = false; // gathering for a viewport, not the scene
};
