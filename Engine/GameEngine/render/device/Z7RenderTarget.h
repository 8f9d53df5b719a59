#pragma once
// A pooled render target or depth-stencil surface. So far the fields the
// device's frame operations read, and a stand-in DestroyAll
// (Z7RenderTargetStandIn.cpp); the render-target work builds the pools.
#include "Platform/Direct3D/D3D9.h"
#include "render/device/RenderStateTypes.h"

#include <cstdint>

class Z7RenderTarget {
public:
  // Destroys every pooled target and Z-buffer.
  static void DestroyAll();

  plat::d3d9::Surface* mpSurface = nullptr;
  plat::d3d9::Texture* mpTexture = nullptr;
  int32_t mWidth = 0, mHeight = 0;
  Z7SamplerStateBlock mSamplerState;
};

class Z7ZBuffer {
public:
  plat::d3d9::Surface* mpSurface = nullptr;
};
