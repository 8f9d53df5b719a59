#pragma once
#include <functional>

// Cameras. So far a stand-in (CameraStandIn.cpp) that records its calls.
class Camera {
public:
  static void DestroyAll();
  // Every camera takes the game window's new aspect into its projection.
  static void UpdateAllProjections();
};

// The stand-in's switches for tests.
struct CameraStandIn {
  // Called inside UpdateAllProjections, where a camera would read the
  // window (null: nothing).
  static void OnUpdateAllProjections(std::function<void()> probe);
};
