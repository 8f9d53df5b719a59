#pragma once
// The render targets' one-time set-up: the main thread, the intrinsic
// operations, a quiet console, the state-block layouts and a headless
// device to make textures and effects on.
#include "QuietConsole.h"
#include "core/Thread.h"
#include "meta/IntrinsicMeta.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"

inline bool StartHeadlessRenderDevice() {
  InitMainThread();
  RegisterIntrinsicMetaOperations();
  QuietConsole();
  Z7SamplerStateBlock::InitLayout();
  Z7RenderStateBlock::InitLayout();
  return RenderDevice::CreateDevice(7);
}
