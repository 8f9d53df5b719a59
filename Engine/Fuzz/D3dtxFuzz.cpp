// Arbitrary bytes as a texture file ("d3dtx"): the members, the DDS image
// through D3DX on a headless device, the data blocks, nested textures and
// the pixel mask; what was read is written back. Whatever the bytes,
// reading ends with at most the stream's error flag.
#include "FuzzStreams.h"
#include "HeadlessRenderDevice.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "render/device/Z7Texture.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = StartHeadlessRenderDevice();
  (void)ready;
  Z7Texture texture;
  MetaClassDescription* type = GetMetaClassDescription<Z7Texture>();
  if (fuzzstreams::ReadRootFromBytes(data, size, &texture, type)) fuzzstreams::ChecksumAndWriteBack(&texture, type);
  return 0;
}
