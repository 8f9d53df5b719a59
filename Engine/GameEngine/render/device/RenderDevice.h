#pragma once
// The render device. So far the headless stand-in (RenderDeviceStandIn.cpp):
// it records its calls and succeeds unless made to fail.
#include <cstdint>

class RenderDevice {
public:
  static bool CreateDevice(uintptr_t windowHandle);
  static void Shutdown();
  static bool IsCreated();
};

// The stand-in's switches for tests.
struct RenderDeviceStandIn {
  // Makes CreateDevice fail (or succeed again).
  static void FailCreateDevice(bool fail);
};
