// Arbitrary bytes as an animation file (".anm"): read with its values and
// key data; when accepted, every value is evaluated forward, backward and
// at both ends. A refused file must leave no values behind.
#include "QuietConsole.h"
#include "animation/AnimationTypes.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (InitMainThread(), RegisterEngineTypes(), QuietConsole(), true);
  (void)ready;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  Animation animation;
  FileInterface_MemBuffer file;
  file.SetBuffer(bytes.get(), int32_t(size), 0, false);
  MetaStream s;
  if (!s.ReadHeader(&file, eMetaStreamMode_Read)) return 0;
  const int result =
      PerformMetaOperation(&animation, GetMetaClassDescription<Animation>(), nullptr, eMetaOperation_Serialize, &s);
  if (result != eMetaOpDone) {
    if (animation.mValues.mSize != 0) __builtin_trap();
    return 0;
  }
  // Each value into a record its own value type makes (types without one
  // are skipped).
  for (Ptr<AnimationValueInterfaceBase>& value : animation.mValues) {
    MetaClassDescription* type = value->GetValueDescription();
    CreateComputedValueInfo info{nullptr, nullptr};
    if (!type || !type->GetOperation(eMetaOperation_CreateComputedValue)) continue;
    PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_CreateComputedValue, &info);
    if (!info.mpComputedValue) continue;
    for (float t : {-1.0f, 0.0f, 0.5f, 3.0f, 100.0f, 0.25f, 1e9f, -1e9f})
      value->ComputeValue(info.mpComputedValue->GetComputedValue(), t, &kDefaultContributions[0]);
    delete info.mpComputedValue;
  }
  return 0;
}
