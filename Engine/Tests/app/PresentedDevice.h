#pragma once
// A headless render device that has presented one frame, each pixel its
// coordinates: save images are taken from the last presented frame.
#include "Platform/Direct3D/D3D9.h"
#include "render/device/RenderDevice.h"

#include <cstring>

namespace savetest {

inline bool StartPresentedDevice() {
  plat::d3d9::ResetStandIn();
  RenderDeviceTesting::ResetState();
  if (!RenderDevice::CreateDevice(7)) return false;
  plat::d3d9::Surface* back = RenderDevice::GetBackBufferSurface();
  for (uint32_t y = 0; y < back->Desc().Height; ++y)
    for (uint32_t x = 0; x < back->Desc().Width; ++x) {
      const uint32_t v = 0xFF000000u | (y & 0xFF) << 8 | (x & 0xFF);
      std::memcpy(back->Bits().data() + back->Pitch() * y + 4 * x, &v, 4);
    }
  return RenderDevice::GetD3DDevice()->Present(nullptr, nullptr, 0, nullptr) == plat::d3d9::S_OK;
}

inline void StopDevice() {
  RenderDevice::Shutdown();
  RenderDeviceTesting::ResetState();
}

} // namespace savetest
