// Arbitrary bytes as a texture file ("d3dtx"): the members, the DDS image
// through D3DX on a headless device, the data blocks, nested textures and
// the pixel mask; what was read is written back. Whatever the bytes,
// reading ends with at most the stream's error flag.
#include "QuietConsole.h"
#include "core/Thread.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7Texture.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    InitMainThread();
    RegisterIntrinsicMetaOperations();
    QuietConsole();
    Z7SamplerStateBlock::InitLayout();
    return RenderDevice::CreateDevice(7);
  }();
  (void)ready;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  FileInterface_MemBuffer file;
  file.SetBuffer(bytes.get(), int32_t(size), 0, false);
  MetaStream stream;
  Z7Texture texture;
  if (!stream.ReadHeader(&file, eMetaStreamMode_Read)) return 0;
  MetaClassDescription* type = GetMetaClassDescription<Z7Texture>();
  PerformMetaOperation(&texture, type, nullptr, eMetaOperation_Serialize, &stream);
  stream.Close();
  FileMemory out;
  MetaStream writer;
  writer.ReadHeader(&out, eMetaStreamMode_Write);
  PerformMetaOperation(&texture, type, nullptr, eMetaOperation_Serialize, &writer);
  writer.Close();
  return 0;
}
