#include "core/StandInCalls.h"
#include "render/device/RenderDevice.h"

using standin::Record;

namespace {
bool gDeviceCreated = false;
bool gFailCreateDevice = false;
} // namespace

void RenderDeviceStandIn::FailCreateDevice(bool fail) { gFailCreateDevice = fail; }

bool RenderDevice::CreateDevice(uintptr_t) {
  Record("RenderDevice::CreateDevice");
  gDeviceCreated = !gFailCreateDevice;
  return gDeviceCreated;
}
void RenderDevice::Shutdown() {
  Record("RenderDevice::Shutdown");
  gDeviceCreated = false;
}
bool RenderDevice::IsCreated() { return gDeviceCreated; }
