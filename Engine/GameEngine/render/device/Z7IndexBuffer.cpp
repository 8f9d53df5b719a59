#include "render/device/Z7IndexBuffer.h"

#include "core/StoredSize.h"
#include "core/TempBuffer.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "render/device/MeshStreamDecoders.h"
#include "render/device/RenderDevice.h"

#include <cstring>

Z7IndexBuffer::Z7IndexBuffer() = default;

Z7IndexBuffer::Z7IndexBuffer(const Z7IndexBuffer& other) : Z7RenderResource(other) { *this = other; }

Z7IndexBuffer& Z7IndexBuffer::operator=(const Z7IndexBuffer& other) {
  if (this == &other) return *this;
  if (other.mpD3DBuffer) other.mpD3DBuffer->AddRef();
  ReleaseD3DBuffer();
  mpD3DBuffer = other.mpD3DBuffer;
  mbLocked = other.mbLocked;
  mFormat = other.mFormat;
  mNumIndicies = other.mNumIndicies;
  mIndexSize = other.mIndexSize;
  mpLockedData = nullptr;
  mFlags.mFlags = 0;
  mUsage = 0;
  return *this;
}

Z7IndexBuffer::~Z7IndexBuffer() {
  ReleaseD3DBuffer();
  mNumIndicies = 0;
  mFormat = 0;
  mIndexSize = 0;
}

void Z7IndexBuffer::ReleaseD3DBuffer() {
  if (mpD3DBuffer) mpD3DBuffer->Release();
  mpD3DBuffer = nullptr;
}

bool Z7IndexBuffer::Create(int32_t count, int32_t format, int32_t usage) {
  const int32_t indexSize = format == kFormat16 ? 2 : 4;
  const int64_t length = int64_t(indexSize) * count;
  d3d::Device* device = RenderDevice::GetD3DDevice();
  uint32_t d3dUsage = usage == 1 ? d3d::D3DUSAGE_WRITEONLY : 0;
  if (RenderDevice::IsSoftwareVertexProcessing()) d3dUsage |= d3d::D3DUSAGE_SOFTWAREPROCESSING;
  // A dynamic buffer is written whole before it is drawn: one of this
  // device, size, usage and format that no copy shares is kept instead of
  // being made again (text rebuilds every change).
  const bool keep = mpD3DBuffer && !mbLocked && usage == 1 && mUsage == 1 && mpD3DBuffer->GetRefCount() == 1 &&
                    mpD3DBuffer->GetDeviceObject() == device && int64_t(mpD3DBuffer->GetSize()) == length &&
                    mpD3DBuffer->GetUsage() == d3dUsage && mpD3DBuffer->GetFormat() == d3d::D3DFORMAT(format);
  if (!keep) ReleaseD3DBuffer();
  mbLocked = false;
  mpLockedData = nullptr;
  mFormat = format;
  mNumIndicies = count;
  mUsage = usage;
  mIndexSize = indexSize;
  if (count == 0) return true;
  if (!keep && device && length > 0 && length <= UINT32_MAX) {
    const d3d::D3DPOOL pool = usage == 1 ? d3d::D3DPOOL_DEFAULT : d3d::D3DPOOL_MANAGED;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const d3d::HRESULT hr =
          device->CreateIndexBuffer(uint32_t(length), d3dUsage, d3d::D3DFORMAT(format), pool, &mpD3DBuffer, nullptr);
      if (hr == d3d::S_OK) break;
      mpD3DBuffer = nullptr;
      if (attempt == 2 || !RenderDevice::HandleAllocationFailure(hr, length)) break;
    }
  }
  SetVideoMemorySize(int32_t(std::min<int64_t>(length, INT32_MAX)));
  return true;
}

bool Z7IndexBuffer::Lock() {
  if (!mpD3DBuffer) return false;
  if (mbLocked) return true;
  void* data = nullptr;
  if (mpD3DBuffer->Lock(0, 0, &data, 0) == d3d::S_OK) {
    mbLocked = true;
    mpLockedData = data;
  }
  return mbLocked;
}

bool Z7IndexBuffer::Unlock() {
  if (!mpD3DBuffer) return false;
  if (!mbLocked) return true;
  if (mpD3DBuffer->Unlock() == d3d::S_OK) {
    mbLocked = false;
    mpLockedData = nullptr;
  }
  return !mbLocked;
}

void Z7IndexBuffer::SetIndex(int32_t position, uint32_t value) {
  if (!mpLockedData || position < 0 || position >= mNumIndicies) return;
  auto* at = static_cast<uint8_t*>(mpLockedData) + int64_t(position) * mIndexSize;
  if (mIndexSize == 2) {
    const uint16_t v = uint16_t(value);
    std::memcpy(at, &v, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
}

bool Z7IndexBuffer::ReadCompressedIndices(MetaStream& stream, void* dest) {
  uint16_t first = 0;
  BitBuffer bits;
  if (!ReadIndexStream(stream, first, bits)) return false;
  DecodeIndices(first, bits, static_cast<uint16_t*>(dest), mNumIndicies);
  return true;
}

bool Z7IndexBuffer::SerializeIndexData(MetaStream& stream, void** result) {
  const bool compressed = IsCompressed();
  if (stream.IsWriting()) {
    if (compressed) return true;
    const uint32_t length = uint32_t(int64_t(mIndexSize) * mNumIndicies);
    if (length == 0) return true;
    if (!Lock() || !mpLockedData) return false;
    const bool ok = stream.WriteBytes(mpLockedData, length) == length;
    Unlock();
    return ok;
  }
  // Any format but 16-bit takes four bytes an index, as Create sizes it:
  // the stored indices are used up even when no buffer of that format can
  // be made, so the streams after them are read from their own place.
  mIndexSize = mFormat == kFormat16 ? 2 : 4;
  uint32_t length = 0;
  // A compressed stream takes at least its first index and byte count.
  const bool sized =
      CheckStoredBlockSize(mNumIndicies, mIndexSize, compressed ? kStoredBlockLimit : stream.GetBytesLeft(), length);
  if (!sized || (compressed && mIndexSize != 2)) {
    ReleaseD3DBuffer();
    stream.SetError("an index buffer whose index count or format cannot be read");
    return false;
  }
  // A compressed form's header and bits first (also with no indices): a
  // stream without them makes no buffer, nor a scratch block, of the size
  // its record claims.
  uint16_t first = 0;
  BitBuffer bits;
  if (compressed && !ReadIndexStream(stream, first, bits)) {
    ReleaseD3DBuffer();
    return false;
  }
  // Every index after the first costs at least its sign bit (bits past the
  // data would read 0 and make up indices a damaged count asks for).
  if (compressed && int64_t(mNumIndicies) > 1 + int64_t(bits.mSizeBits)) {
    ReleaseD3DBuffer();
    stream.SetError("a compressed index stream with fewer bits than its index count needs");
    return false;
  }
  Create(mNumIndicies, mFormat, mUsage);
  if (length == 0) return true;
  void* block = ScratchLinearHeap::Alloc(length);
  if (!block) return false;
  // A short read leaves zeros, not stale scratch bytes, behind what it got.
  std::memset(block, 0, length);
  bool ok = true;
  if (compressed) DecodeIndices(first, bits, static_cast<uint16_t*>(block), mNumIndicies);
  else ok = stream.ReadBytes(block, length) == length;
  if (Lock() && mpLockedData) {
    std::memcpy(mpLockedData, block, length);
    Unlock();
  }
  if (result) *result = block;
  return ok;
}

namespace {

int SerializeIndexBufferMembers(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                void* userData) {
  if (!object || !userData) return eMetaOpFailed;
  MetaOperation_Serialize(object, type, member, userData);
  return eMetaOpDone;
}

} // namespace

void Z7IndexBuffer::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[5]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Z7IndexBuffer, mbLocked), META_MEMBER(Z7IndexBuffer, mFormat),
                  META_MEMBER(Z7IndexBuffer, mNumIndicies), META_MEMBER(Z7IndexBuffer, mFlags),
                  META_MEMBER(Z7IndexBuffer, mUsage)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeIndexBufferMembers}});
  MetaDeclareMinSerializedBytes(SerializeIndexBufferMembers, 0, true);
}
