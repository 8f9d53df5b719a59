#include "render/device/Z7Texture.h"

#include "core/StandInCalls.h"
#include "core/StoredSize.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaStream.h"

void Z7Texture::InitMetaClassDescription(MetaClassDescription& d) {
  d.mpFileExtension = "d3dtx";
  static constinit MetaOperationDescription sOps[1]{};
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, Z7Texture::MetaOperation_Serialize}});
  MetaDeclareMinSerializedBytes(Z7Texture::MetaOperation_Serialize, 4, false);
}

int Z7Texture::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& texture = *static_cast<Z7Texture*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  if (stream.IsWriting()) {
    const uint32_t size = uint32_t(texture.mImage.size());
    const uint8_t le[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    stream.WriteBytes(le, 4);
    if (size) stream.WriteBytes(texture.mImage.data(), size);
    return eMetaOpDone;
  }
  uint8_t le[4] = {};
  uint32_t bytes = 0;
  const bool whole = stream.ReadBytes(le, 4) == 4;
  const uint32_t size = uint32_t(le[0]) | uint32_t(le[1]) << 8 | uint32_t(le[2]) << 16 | uint32_t(le[3]) << 24;
  if (!whole || !CheckStoredBlockSize(size, 1, stream.GetBytesLeft(), bytes)) {
    stream.SetError();
    return eMetaOpFailed;
  }
  texture.mImage.resize(bytes);
  if (bytes && stream.ReadBytes(texture.mImage.data(), bytes) != bytes) {
    texture.mImage.clear();
    stream.SetError();
    return eMetaOpFailed;
  }
  return eMetaOpDone;
}

void Z7Texture::CopyCurrentFrame() {
  standin::Record("RenderDevice::CopyFrame");
  mImage.assign(64, 0);
  for (size_t i = 0; i < mImage.size(); ++i) mImage[i] = uint8_t(i * 7 + 1);
}
