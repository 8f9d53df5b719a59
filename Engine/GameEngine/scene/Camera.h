#pragma once
// Cameras. So far a stand-in (CameraStandIn.cpp) that records its calls.
class Camera {
public:
  static void DestroyAll();
};
