#pragma once
// The headless device the render benchmarks run on, made once. Console
// lines (a texture's release prints one) go nowhere: the game's console
// keeps them in memory, where the default hook would write to stderr.
#include "Platform/Direct3D/D3D9.h"
#include "core/ConsoleHook.h"
#include "core/Thread.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"

inline void SetupBenchDevice() {
  static const bool ready = [] {
    InitMainThread();
    SetConsoleHook([](int, const char*, const char*) {});
    Z7RenderStateBlock::InitLayout();
    Z7SamplerStateBlock::InitLayout();
    RenderDevice::CreateDevice(1);
    Z7RenderStateBlock::Apply(Z7RenderStateBlock::Default());
    return true;
  }();
  (void)ready;
}
