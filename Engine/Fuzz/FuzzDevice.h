#pragma once
// The headless render device the render fuzz targets read on, made once per
// process with the layouts and the intrinsic operations it needs and the
// console quiet.
#include "QuietConsole.h"
#include "core/Thread.h"
#include "meta/IntrinsicMeta.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"

inline void SetupFuzzDevice() {
  static const bool ready = [] {
    InitMainThread();
    RegisterIntrinsicMetaOperations();
    QuietConsole();
    Z7SamplerStateBlock::InitLayout();
    Z7RenderStateBlock::InitLayout();
    return RenderDevice::CreateDevice(7);
  }();
  (void)ready;
}
