#pragma once
#include "core/Vector.h"

#include <cstdint>
#include <functional>

class Agent;
class Scene;

// Cameras. So far a stand-in (CameraStandIn.cpp): no scene has a view
// camera unless a test gives it one; such a camera looks along one fixed
// world direction from its agent, whatever the pixel.
class Camera {
public:
  static void DestroyAll();
  // Every camera takes the game window's new aspect into its projection.
  static void UpdateAllProjections();

  // The agent the camera belongs to.
  Agent* GetAgent() const { return mpAgent; }
  // Fractions of the render viewport (each held to 0..1) to its pixels.
  Vector2 ViewportFractionToPixels(const Vector2& fractions) const;
  // The unit world direction through a pixel of the render viewport.
  Vector3 ViewportPosToWorldDir(int32_t x, int32_t y) const;
  // The same for a pixel of the window's client area.
  Vector3 ScreenPosToWorldDir(int32_t x, int32_t y) const;

  Agent* mpAgent = nullptr;
  Vector3 mDirection{0.0f, 0.0f, 1.0f};
};

// The stand-in's switches for tests.
struct CameraStandIn {
  // Called inside UpdateAllProjections, where a camera would read the
  // window (null: nothing).
  static void OnUpdateAllProjections(std::function<void()> probe);
  // The scene's view camera from now on (null: none).
  static void SetViewCamera(Scene* scene, Camera* camera);
};
