#include "render/device/Z7VertexBuffer.h"

#include "animation/codecs/VertexFrameDecoders.h"
#include "core/DCArray.h"
#include "core/StoredSize.h"
#include "core/TempBuffer.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaFunctionTable.h"
#include "meta/MetaStream.h"
#include "render/device/MeshStreamDecoders.h"
#include "render/device/RenderDevice.h"
#include "render/device/VertexSampleTarget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using ComponentSlots = SArray<Z7VertexComponent, Z7VertexBuffer::kSlotCount>;

int32_t Pad4(int32_t n) { return (n + 3) & ~3; }

// A field of bits bits holding v in [-1, 1]: positive by (2^(bits-1) - 1),
// the rest by 2^(bits-1), truncated, two's complement.
uint32_t PackField(float v, int bits) {
  const float positive = float((1 << (bits - 1)) - 1);
  const float negative = float(1 << (bits - 1));
  const int32_t q = v > 0.0f ? int32_t(v * positive) : -int32_t(-v * negative);
  return uint32_t(q) & ((1u << bits) - 1);
}

float UnpackField(uint32_t field, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  if (!(field & sign)) return float(field) / float(sign - 1);
  return float(int32_t(field) - int32_t(sign << 1)) / float(sign);
}

float Clamp(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

// The components of one attribute as floats (type 6: three, the rest
// zero); out holds 4.
void DecodeComponents(int32_t type, int32_t count, const uint8_t* src, float* out) {
  std::fill(out, out + 4, 0.0f);
  const int32_t n = std::min(count, 4);
  for (int32_t k = 0; k < n; ++k) {
    switch (type) {
      case eVTypeFloat: std::memcpy(&out[k], src + 4 * k, 4); break;
      case eVTypeS8: out[k] = float(int8_t(src[k])) / 127.0f; break;
      case eVTypeU8: out[k] = float(src[k]) / 255.0f; break;
      case eVTypeS16: {
        int16_t v;
        std::memcpy(&v, src + 2 * k, 2);
        out[k] = float(v) / 32767.0f;
        break;
      }
      case eVTypeU16: {
        uint16_t v;
        std::memcpy(&v, src + 2 * k, 2);
        out[k] = float(v) / 65535.0f;
        break;
      }
      default: break;
    }
  }
  if (type == kVertexTypePacked) {
    uint32_t word;
    std::memcpy(&word, src, 4);
    UnpackVertexType6(word, out);
  }
}

void EncodeComponents(int32_t type, int32_t count, const float* in, const float* scale, uint8_t* dst) {
  const int32_t n = std::min(count, 4);
  for (int32_t k = 0; k < n; ++k) {
    const float v = in[k] / scale[k];
    switch (type) {
      case eVTypeFloat: std::memcpy(dst + 4 * k, &in[k], 4); break;
      case eVTypeS8: dst[k] = uint8_t(int8_t(Clamp(v, -1.0f, 1.0f) * 127.0f)); break;
      case eVTypeU8: dst[k] = uint8_t(Clamp(v, 0.0f, 1.0f) * 255.0f); break;
      case eVTypeS16: {
        const int16_t q = int16_t(Clamp(v, -1.0f, 1.0f) * 32767.0f);
        std::memcpy(dst + 2 * k, &q, 2);
        break;
      }
      case eVTypeU16: {
        const uint16_t q = uint16_t(Clamp(v, 0.0f, 1.0f) * 65535.0f);
        std::memcpy(dst + 2 * k, &q, 2);
        break;
      }
      default: break;
    }
  }
  if (type == kVertexTypePacked) {
    const uint32_t word = PackVertexType6(Clamp(in[0] / scale[0], -1.0f, 1.0f), Clamp(in[1] / scale[1], -1.0f, 1.0f),
                                          Clamp(in[2] / scale[2], -1.0f, 1.0f));
    std::memcpy(dst, &word, 4);
  }
}

} // namespace

int64_t VertexComponentSize(int32_t type, int32_t count) {
  switch (type) {
    case eVTypeFloat: return 4 * int64_t(count);
    case eVTypeS8:
    case eVTypeU8: return count;
    case eVTypeS16:
    case eVTypeU16: return 2 * int64_t(count);
    case kVertexTypePacked: return 4;
    default: return 0;
  }
}

uint32_t PackVertexType6(float x, float y, float z) {
  return PackField(x, 11) | (PackField(y, 11) << 11) | (PackField(z, 10) << 22);
}

void UnpackVertexType6(uint32_t word, float out[3]) {
  out[0] = UnpackField(word & 0x7FF, 11);
  out[1] = UnpackField((word >> 11) & 0x7FF, 11);
  out[2] = UnpackField(word >> 22, 10);
}

int32_t NativeVertexComponentType(int32_t stored) {
  return stored >= 0 && stored <= kVertexTypePacked ? RenderDevice::GetVertexEncoding(stored) : eVTypeNone;
}

Z7VertexBuffer::Z7VertexBuffer() = default;

Z7VertexBuffer::~Z7VertexBuffer() { ReleaseD3DBuffer(); }

int32_t Z7VertexBuffer::SetAttributeFormat(int slot, int32_t offset, int32_t count, int32_t type) {
  if (slot < 0 || slot >= kSlotCount) return 0;
  mVertexComponents[slot] = {offset, count, type};
  return int32_t(VertexComponentSize(type, count));
}

namespace {

uint32_t VertexBufferUsage(bool dynamic) {
  uint32_t usage = dynamic ? d3d::D3DUSAGE_DYNAMIC | d3d::D3DUSAGE_WRITEONLY : 0;
  if (RenderDevice::IsSoftwareVertexProcessing()) usage |= d3d::D3DUSAGE_SOFTWAREPROCESSING;
  return usage;
}

} // namespace

bool Z7VertexBuffer::Create(int32_t vertexCount, int32_t stride, int32_t type, int32_t usage) {
  // A dynamic buffer is filled under a discard lock, so its old bytes never
  // show: one of this device, size and usage that nothing else holds is
  // kept instead of being made again (text rebuilds every change).
  const int64_t length = int64_t(vertexCount) * int64_t(stride);
  const bool keep = mpD3DBuffer && !mbLocked && usage == kUsageDynamic && mUsage == kUsageDynamic &&
                    mpD3DBuffer->GetRefCount() == 1 && mpD3DBuffer->GetDeviceObject() == RenderDevice::GetD3DDevice() &&
                    int64_t(mpD3DBuffer->GetSize()) == length && mpD3DBuffer->GetUsage() == VertexBufferUsage(true);
  if (!keep) ReleaseD3DBuffer();
  mNumVerts = vertexCount;
  mVertSize = stride;
  mType = type;
  mUsage = usage;
  CreateD3DBuffer();
  return true;
}

void Z7VertexBuffer::CreateD3DBuffer() {
  if (mpD3DBuffer || mNumVerts <= 0) return;
  const int64_t length = int64_t(mNumVerts) * int64_t(mVertSize);
  SetVideoMemorySize(int32_t(std::min<int64_t>(length, INT32_MAX)));
  d3d::Device* device = RenderDevice::GetD3DDevice();
  if (!device || length <= 0 || length > UINT32_MAX) return;
  const bool dynamic = mUsage == kUsageDynamic;
  const uint32_t usage = VertexBufferUsage(dynamic);
  const d3d::D3DPOOL pool = dynamic ? d3d::D3DPOOL_DEFAULT : d3d::D3DPOOL_MANAGED;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const d3d::HRESULT hr = device->CreateVertexBuffer(uint32_t(length), usage, 0, pool, &mpD3DBuffer, nullptr);
    if (hr == d3d::S_OK) return;
    mpD3DBuffer = nullptr;
    if (attempt == 2 || !RenderDevice::HandleAllocationFailure(hr, length)) return;
  }
}

void Z7VertexBuffer::ReleaseD3DBuffer() {
  if (mpD3DBuffer) mpD3DBuffer->Release();
  mpD3DBuffer = nullptr;
  mbLocked = false;
  mpLockedData = nullptr;
}

void Z7VertexBuffer::OnDeviceLost() {
  if (mUsage == kUsageDynamic) ReleaseD3DBuffer();
}

bool Z7VertexBuffer::Lock(bool readOnly) {
  if (mbLocked || mNumVerts == 0) return true;
  const bool dynamic = mUsage == kUsageDynamic;
  if (dynamic) CreateD3DBuffer();
  if (!mpD3DBuffer) return false;
  const uint32_t flags = dynamic ? d3d::D3DLOCK_DISCARD : readOnly ? d3d::D3DLOCK_READONLY : 0;
  void* data = nullptr;
  if (mpD3DBuffer->Lock(0, 0, &data, flags) == d3d::S_OK) {
    mbLocked = true;
    mpLockedData = data;
  }
  return mbLocked;
}

bool Z7VertexBuffer::Unlock() {
  if (!mbLocked || mNumVerts == 0) return true;
  if (mpD3DBuffer && mpD3DBuffer->Unlock() == d3d::S_OK) {
    mbLocked = false;
    mpLockedData = nullptr;
  }
  return !mbLocked;
}

void Z7VertexBuffer::SetVertex(int32_t index, const void* source) {
  if (!mpLockedData || index < 0 || index >= mNumVerts) return;
  std::memcpy(static_cast<uint8_t*>(mpLockedData) + int64_t(index) * mVertSize, source, size_t(mVertSize));
}

bool Z7VertexBuffer::ReadAttributeAsFloats(float* dest, int32_t destStride, int32_t maximum, int slot) {
  if (slot < 0 || slot >= kSlotCount || !Lock(true)) return false;
  const Z7VertexComponent& c = mVertexComponents[slot];
  // A slot set up past the stride (no stored layout comes here so) would
  // read past the vertex.
  if (c.mType == eVTypeNone || c.mOffset < 0 ||
      int64_t(c.mOffset) + std::max<int64_t>(0, VertexComponentSize(c.mType, c.mCount)) > mVertSize) {
    Unlock();
    return false;
  }
  const int32_t n = std::min(mNumVerts, maximum);
  const int32_t components = c.mType == kVertexTypePacked ? 3 : std::min(c.mCount, 4);
  const auto* src = static_cast<const uint8_t*>(mpLockedData);
  auto* out = reinterpret_cast<uint8_t*>(dest);
  for (int32_t i = 0; src && i < n; ++i) {
    float values[4];
    DecodeComponents(c.mType, c.mCount, src + int64_t(i) * mVertSize + c.mOffset, values);
    std::memcpy(out + int64_t(i) * destStride, values, sizeof(float) * size_t(components));
  }
  Unlock();
  return true;
}

bool Z7VertexBuffer::CheckStoredLayout(MetaStream& stream, int32_t minimumStride, bool plain) {
  bool ok = mNumVerts >= 0 && mVertSize >= 0;
  for (const Z7VertexComponent& c : mVertexComponents) {
    if (!ok || c.mType == eVTypeNone) continue;
    // The stored count is any 32-bit value: its size is worked out only
    // once the count is known to be one of the four a component may have.
    ok = c.mType > 0 && c.mType <= kVertexTypePacked && c.mCount >= 1 && c.mCount <= 4 && c.mOffset >= 0 &&
         int64_t(c.mOffset) + VertexComponentSize(c.mType, c.mCount) <= mVertSize;
  }
  if (ok && mNumVerts > 0) {
    uint32_t bytes = 0;
    ok = mVertSize >= minimumStride &&
         CheckStoredBlockSize(mNumVerts, mVertSize, plain ? stream.GetBytesLeft() : kStoredBlockLimit, bytes);
  }
  if (ok) return true;
  ReleaseD3DBuffer();
  stream.SetError("a vertex layout that does not fit its stride or the file");
  return false;
}

void Z7VertexBuffer::ConvertVertexData(const uint8_t* source, const ComponentSlots& stored, int32_t storedStride) {
  auto* dest = static_cast<uint8_t*>(mpLockedData);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const Z7VertexComponent& from = stored[slot];
    const Z7VertexComponent& to = mVertexComponents[slot];
    if (from.mType == eVTypeNone) continue;
    if (from.mType == to.mType) {
      const size_t size = size_t(VertexComponentSize(from.mType, from.mCount));
      for (int32_t v = 0; v < mNumVerts; ++v)
        std::memcpy(dest + int64_t(v) * mVertSize + to.mOffset, source + int64_t(v) * storedStride + from.mOffset,
                    size);
      continue;
    }
    float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t v = 0; v < mNumVerts; ++v) {
      float values[4];
      DecodeComponents(from.mType, from.mCount, source + int64_t(v) * storedStride + from.mOffset, values);
      for (int k = 0; k < 4; ++k) scale[k] = std::max(scale[k], std::fabs(values[k]));
      EncodeComponents(to.mType, to.mCount, values, scale, dest + int64_t(v) * mVertSize + to.mOffset);
    }
  }
}

bool Z7VertexBuffer::SerializeVertexData(MetaStream& stream) {
  if (mNumVerts == 0 || mVertSize == 0) return true;
  const bool writing = stream.IsWriting();
  const ComponentSlots stored = mVertexComponents;
  const int32_t storedStride = mVertSize;
  bool changed = false;
  if (!writing) {
    if (!CheckStoredLayout(stream, 0, true)) return false;
    int32_t stride = mVertSize;
    for (int i = 0; i < kSlotCount; ++i) {
      const Z7VertexComponent& s = stored[i];
      const int32_t native = NativeVertexComponentType(s.mType);
      if (native == s.mType) continue;
      const int32_t delta =
          Pad4(int32_t(VertexComponentSize(native, s.mCount))) - Pad4(int32_t(VertexComponentSize(s.mType, s.mCount)));
      for (int j = 0; j < kSlotCount; ++j)
        if (stored[j].mOffset > s.mOffset) mVertexComponents[j].mOffset += delta;
      stride += delta;
      mVertexComponents[i].mType = native;
      changed = true;
    }
    // The widening goes by padded sizes, so an S8 x1 or x2 slot becoming
    // S16 (or a one-component slot becoming a float) grows in place; where
    // nothing padded it in the stored layout it would reach past the
    // vertex, and on the last one past the buffer.
    for (const Z7VertexComponent& c : mVertexComponents) {
      if (c.mType == eVTypeNone || int64_t(c.mOffset) + VertexComponentSize(c.mType, c.mCount) <= stride) continue;
      mVertexComponents = stored;
      ReleaseD3DBuffer();
      stream.SetError("a vertex layout whose converted attributes do not fit its stride");
      return false;
    }
    mVertSize = stride;
    Create(mNumVerts, mVertSize, mType, mUsage);
  }
  const uint32_t length = uint32_t(int64_t(mNumVerts) * storedStride);
  const bool locked = Lock(writing) && mpLockedData;
  uint32_t moved = 0;
  if (writing) {
    if (locked) moved = stream.WriteBytes(mpLockedData, length);
  } else if (locked && !changed) {
    moved = stream.ReadBytes(mpLockedData, length);
    // New buffers hold undefined bytes: a short read leaves zeros behind
    // what it got.
    if (moved < length) std::memset(static_cast<uint8_t*>(mpLockedData) + moved, 0, length - moved);
  } else {
    // The converted layout may have padding the stored one lacks.
    if (locked) std::memset(mpLockedData, 0, size_t(int64_t(mNumVerts) * mVertSize));
    TempBuffer temp(length);
    if (temp.Get()) {
      moved = stream.ReadBytes(temp.Get(), length);
      if (locked && moved == length) ConvertVertexData(static_cast<const uint8_t*>(temp.Get()), stored, storedStride);
    }
    if (!locked) moved = 0;
  }
  Unlock();
  return moved == length;
}

// The most vertices a compressed stream of bits bits can give with every
// bit its decoder reads inside the data (past the data bits read 0, so a
// damaged count would otherwise be met with made-up vertices, and a few
// bytes would make a buffer of any size the record claims):
// - positions: an 81-bit frame header, then at least a repeat bit a vertex;
// - normals and blend weights: the first vertex is the header's, each
//   further one costs at least its flag bit;
// - texture coordinates cost no bit a vertex when a block's code widths are
//   0, but each block starts inside the data, holds at most 2^run width - 1
//   vertices and takes at least its header: a flag bit, the scale code (or
//   a raw float), two code widths and the run length. A header width of 32
//   or more ends the stream after its first value.
int64_t Z7VertexBuffer::MostCompressedVertices(StreamKind kind, const DeltaStreamHeader& h, uint32_t bits) {
  constexpr int64_t kPositionFrameHeaderBits = 4 + 3 * 3 + 4 + 32 + 32;
  switch (kind) {
    case StreamKind::kPositions: return std::max<int64_t>(0, int64_t(bits) - kPositionFrameHeaderBits);
    case StreamKind::kNormals:
    case StreamKind::kBlendWeights: return 1 + int64_t(bits);
    case StreamKind::kTexCoords: break;
  }
  if (h.mScaleWidth >= 32 || h.mWidthA >= 32 || h.mWidthB >= 32 || h.mRunWidth >= 32 || h.mRunWidth == 0) return 1;
  const int64_t headerBits = 1 + std::min<int64_t>(h.mScaleWidth, 32) + h.mWidthA + h.mWidthB + h.mRunWidth;
  const int64_t blocks = (int64_t(bits) + headerBits - 1) / headerBits;
  return 1 + blocks * ((int64_t(1) << h.mRunWidth) - 1); // below 2^62: bits < 2^32
}

bool Z7VertexBuffer::SerializeStream(MetaStream& stream, StreamKind kind, VertexSampleTarget* mesh, bool feedSamples,
                                     const Vector2* referenceAngles, int32_t referenceCount) {
  const bool compressed = IsCompressed();
  if (stream.IsWriting()) return !compressed && SerializeVertexData(stream);
  // The compressed decoders write 2 floats (texture coordinates) or 3 per vertex.
  const int32_t decodedBytes = kind == StreamKind::kTexCoords ? 8 : 12;
  if (!CheckStoredLayout(stream, compressed ? decodedBytes : 0, !compressed)) return false;
  const int32_t animated =
      feedSamples && mesh && mVertSize >= 12 ? std::min(mesh->GetAnimatedVertexCount(), mNumVerts) : 0;
  if (!compressed && animated <= 0) {
    Create(mNumVerts, mVertSize, mType, mUsage);
    return SerializeVertexData(stream);
  }
  // The bits first: a stream without them makes no buffer of the size its
  // record claims.
  BitBuffer bits;
  DeltaStreamHeader header;
  bool ok = true;
  if (compressed) {
    ok = kind == StreamKind::kPositions ? ReadStreamBits(stream, bits) : ReadDeltaStream(stream, header, bits);
    if (ok && mNumVerts > MostCompressedVertices(kind, header, bits.mSizeBits)) {
      stream.SetError("a compressed vertex stream with fewer bits than its vertex count needs");
      ok = false;
    }
    if (!ok) {
      ReleaseD3DBuffer();
      return false;
    }
  }
  Create(mNumVerts, mVertSize, mType, mUsage);
  const size_t bytes = size_t(int64_t(mNumVerts) * mVertSize);
  const bool locked = Lock(false) && mpLockedData;
  // The stream goes straight into the buffer and the samples are taken from
  // there: a block beside it would double what the record's stride claims,
  // which a few bits of compressed stream make as large as a mesh may be.
  // Only a buffer that cannot be locked leaves the samples a block of their
  // own.
  TempBuffer temp(!locked && animated > 0 ? bytes : 0);
  uint8_t* target = locked         ? static_cast<uint8_t*>(mpLockedData)
                    : animated > 0 ? static_cast<uint8_t*>(temp.Get())
                                   : nullptr;
  // Decoders write only what they reach, and new buffers hold undefined
  // bytes: the rest reads zero.
  if (target && (animated > 0 || compressed)) std::memset(target, 0, bytes);
  if (!target) {
    ok = false;
  } else if (!compressed) {
    ok = stream.ReadBytes(target, uint32_t(bytes)) == bytes;
  } else if (kind == StreamKind::kPositions) {
    DecodeVertexPositions(reinterpret_cast<float*>(target), mNumVerts, mVertSize, bits);
  } else {
    const DeltaStreamKind deltaKind = kind == StreamKind::kTexCoords      ? DeltaStreamKind::kTexCoords
                                      : kind == StreamKind::kBlendWeights ? DeltaStreamKind::kBlendWeights
                                                                          : DeltaStreamKind::kNormals;
    DecodeDeltaStream(deltaKind, header, bits, target, mNumVerts, mVertSize, referenceAngles, referenceCount);
  }
  if (animated > 0 && target) {
    if (kind == StreamKind::kPositions) mesh->SetPositionSamples(target, mVertSize, animated);
    else mesh->SetNormalSamples(target, mVertSize, animated);
  }
  Unlock();
  return ok && locked;
}

namespace {

// The first bytes of every vertex, as T, appended to out (read-only lock).
template <class T>
void AppendLeadingValues(Z7VertexBuffer& buffer, DCArray<T>* out) {
  if (!out || buffer.mVertSize < int32_t(sizeof(T)) || !buffer.Lock(true)) return;
  const auto* data = static_cast<const uint8_t*>(buffer.mpLockedData);
  for (int32_t v = 0; data && v < buffer.mNumVerts; ++v) {
    T value;
    std::memcpy(&value, data + int64_t(v) * buffer.mVertSize, sizeof value);
    out->Append(value);
  }
  buffer.Unlock();
}

} // namespace

bool Z7VertexBuffer::SerializePositions(MetaStream& stream, VertexSampleTarget* mesh, DCArray<Vector3>* positions) {
  if (stream.IsWriting() && !IsCompressed()) AppendLeadingValues(*this, positions);
  return SerializeStream(stream, StreamKind::kPositions, mesh, true, nullptr, 0);
}

bool Z7VertexBuffer::SerializeNormals(MetaStream& stream, VertexSampleTarget* mesh, const Vector2* referenceAngles,
                                      int32_t referenceCount, DCArray<Vector3>* normals) {
  if (stream.IsWriting() && !IsCompressed()) AppendLeadingValues(*this, normals);
  return SerializeStream(stream, StreamKind::kNormals, mesh, normals != nullptr, referenceAngles, referenceCount);
}

bool Z7VertexBuffer::SerializeTexCoords(MetaStream& stream, VertexSampleTarget* mesh, DCArray<Vector2>* uvs) {
  if (stream.IsWriting() && !IsCompressed()) AppendLeadingValues(*this, uvs);
  return SerializeStream(stream, StreamKind::kTexCoords, mesh, false, nullptr, 0);
}

bool Z7VertexBuffer::SerializeBlendWeights(MetaStream& stream, VertexSampleTarget* mesh) {
  return SerializeStream(stream, StreamKind::kBlendWeights, mesh, false, nullptr, 0);
}

// ---- descriptions

namespace {

int SerializeVertexBufferMembers(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                 void* userData) {
  auto* stream = static_cast<MetaStream*>(userData);
  if (!stream || !object) return eMetaOpFailed;
  if (stream->IsWriting() && static_cast<Z7VertexBuffer*>(object)->mUsage == Z7VertexBuffer::kUsageDynamic)
    return eMetaOpFailed;
  MetaOperation_Serialize(object, type, member, userData);
  return eMetaOpDone;
}

constexpr MetaClassFunctionTable VertexBufferFunctions() {
  MetaClassFunctionTable t = MetaPolymorphicFunctions<Z7VertexBuffer>::Table();
  t.CopyConstruct = [](void* memory, const void*) {
    if (!memory) return;
    auto* empty = ::new (memory) Z7VertexBuffer();
    std::fill(std::begin(empty->mScales), std::end(empty->mScales), 0.0f);
  };
  return t;
}
constexpr MetaClassFunctionTable kVertexBufferFunctions = VertexBufferFunctions();

} // namespace

void Z7VertexComponent::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sTypes[6]{};
  static constinit MetaMemberDescription sMembers[3]{};
  MetaEnumDescription* types = SetMetaEnumValues(sTypes, {{"eVTypeU16", eVTypeU16},
                                                          {"eVTypeS16", eVTypeS16},
                                                          {"eVTypeU8", eVTypeU8},
                                                          {"eVTypeS8", eVTypeS8},
                                                          {"eVTypeFloat", eVTypeFloat},
                                                          {"eVTypeNone", eVTypeNone}});
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Z7VertexComponent, mOffset), META_MEMBER(Z7VertexComponent, mCount),
                  META_MEMBER(Z7VertexComponent, mType, MetaFlag_EnumMember, types)});
}

void Z7VertexBuffer::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  static constinit MetaOperationDescription sOps[1]{};
  d.mpFunctions = &kVertexBufferFunctions;
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Z7VertexBuffer, mNumVerts), META_MEMBER(Z7VertexBuffer, mVertSize),
                  META_MEMBER(Z7VertexBuffer, mType), META_MEMBER(Z7VertexBuffer, mFlags),
                  META_MEMBER(Z7VertexBuffer, mUsage), META_MEMBER(Z7VertexBuffer, mVertexComponents)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeVertexBufferMembers}});
  MetaDeclareMinSerializedBytes(SerializeVertexBufferMembers, 0, true);
}
