// Arbitrary bytes as a compiled effect binary ("z7fxb"): the header words,
// the entries by class Symbol, every variant's effect made on a headless
// device and driven through its passes, then the binary written back.
// Whatever the bytes, nothing reads or writes outside its buffers and no
// bytecode without its end token reaches the device.
#include "FuzzStreams.h"
#include "HeadlessRenderDevice.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectManager.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    const bool started = StartHeadlessRenderDevice();
    GetMetaClassDescription<Z7EffectBinaryDataHlsl_D3D>();
    return started;
  }();
  (void)ready;
  Z7EffectBinary binary;
  MetaClassDescription* type = GetMetaClassDescription<Z7EffectBinary>();
  if (!fuzzstreams::ReadRootFromBytes(data, size, &binary, type)) return 0;
  const float values[16 * 4] = {};
  for (Z7EffectBinaryData* d = binary.GetData().GetHead(); d; d = d->mpNext) {
    Z7Effect* effect = binary.FindOrCreateEffect(d->mVariance);
    if (!effect) continue;
    for (int p = 0; p < effect->GetPassCount(); ++p) {
      effect->BeginPass(p);
      for (int parameter = 0; parameter < 229; ++parameter) {
        effect->SetMatrixArray(parameter, 4, values);
        effect->SetTexture(parameter, nullptr);
      }
      for (int slot = 0; slot < 8; ++slot) {
        effect->BeginParameterBlock(slot);
        effect->EndParameterBlock(slot);
      }
      effect->ClosePass();
    }
    effect->End();
  }
  fuzzstreams::ChecksumAndWriteBack(&binary, type);
  return 0;
}
