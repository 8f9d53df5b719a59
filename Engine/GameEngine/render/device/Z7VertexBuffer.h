#pragma once
// One stream of vertices in a Direct3D vertex buffer: a count, a stride and
// up to 13 attribute slots saying where each attribute lies in a vertex and
// in which component type. Static buffers live in the managed pool and
// survive a reset; dynamic ones live in the default pool, are dropped on
// device loss and made again by the next Lock. Meshes fill theirs from
// their streams (plain, converted to the device's native component types,
// or compressed); other users write vertices under a lock. Main thread only.
#include "Platform/Direct3D/D3D9.h"
#include "core/Flags.h"
#include "core/SArray.h"
#include "core/Vector.h"
#include "render/device/Z7RenderResource.h"

#include <cstddef>
#include <cstdint>

namespace d3d = plat::d3d9;

class MetaStream;
class VertexSampleTarget;
struct DeltaStreamHeader;
struct MetaClassDescription;
template <class T>
class DCArray;

// Component types of an attribute slot (the stored value of mType).
enum VertexComponentType : int32_t {
  eVTypeNone = 0,
  eVTypeFloat = 1,
  eVTypeS8 = 2,  // signed, normalised by 127
  eVTypeU8 = 3,  // unsigned, normalised by 255
  eVTypeS16 = 4, // signed, normalised by 32767
  eVTypeU16 = 5, // unsigned, normalised by 65535
  // Type 6 (no name): three signed components packed in one 32-bit word.
};
inline constexpr int32_t kVertexTypePacked = 6;

// One attribute slot; all zero (type 0) when the buffer does not carry it.
struct Z7VertexComponent {
  static constexpr char kMetaTypeName[] = "class Z7VertexComponent";
  // mOffset, mCount and mType (with the type names above).
  static void InitMetaClassDescription(MetaClassDescription& description);

  int32_t mOffset = 0; // bytes from the start of a vertex
  int32_t mCount = 0;  // components
  int32_t mType = eVTypeNone;
  bool operator==(const Z7VertexComponent&) const = default;
};

// The bytes count components of a type take (type 6: 4 whatever the count;
// an unknown type: 0), in 64 bits: a stored count is any 32-bit value.
int64_t VertexComponentSize(int32_t type, int32_t count);
// Type 6 packing: x in bits 0-10, y in 11-21, z in 22-31, each in [-1, 1]
// (positive values by 1023 or 511, others by 1024 or 512, truncated), and
// its inverse.
uint32_t PackVertexType6(float x, float y, float z);
void UnpackVertexType6(uint32_t word, float out[3]);

class Z7VertexBuffer : public Z7RenderResource {
public:
  static constexpr char kMetaTypeName[] = "class Z7VertexBuffer";
  // The members mNumVerts, mVertSize, mType, mFlags, mUsage and
  // mVertexComponents; its Serialize refuses to write a dynamic buffer (the
  // vertex bytes follow through the stream readers). The description's copy
  // makes an empty buffer (no counts, slots or scale factors).
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr int kSlotCount = 13;
  enum StreamType : int32_t {
    kPositions = 1,
    kNormals = 2, // tangents and smooth normals too
    kTexCoords = 3,
    kBlendWeights = 4,
    kBlendIndices = 5,
    kVertexAlpha = 6,
  };
  static constexpr int32_t kUsageDynamic = 1;
  static constexpr int32_t kFlagCompressed = 0x1;

  Z7VertexBuffer();
  ~Z7VertexBuffer() override;
  Z7VertexBuffer(const Z7VertexBuffer&) = delete;
  Z7VertexBuffer& operator=(const Z7VertexBuffer&) = delete;

  // Stores the slot; the attribute's size in bytes.
  int32_t SetAttributeFormat(int slot, int32_t offset, int32_t count, int32_t type);
  // Drops any Direct3D buffer, stores the values and makes a new one (none
  // for a count of 0, or when every attempt fails). Always true.
  bool Create(int32_t vertexCount, int32_t stride, int32_t type, int32_t usage);
  void CreateD3DBuffer();
  void ReleaseD3DBuffer();
  void OnDeviceLost() override;

  // True at once when locked or empty (then without data); false without a
  // Direct3D buffer. A dynamic buffer is made again first and locked with
  // discard (its contents are undefined).
  bool Lock(bool readOnly);
  bool Unlock();
  // Copies one vertex (mVertSize bytes) into the locked data: source holds
  // a whole vertex of this buffer's stride.
  void SetVertex(int32_t index, const void* source);
  bool IsCompressed() const { return mFlags.mFlags & kFlagCompressed; }

  // Decodes a slot of up to maximum vertices to floats (count components
  // each; 3 for type 6), dest advancing by destStride bytes. False for an
  // empty slot or a buffer that cannot be locked.
  bool ReadAttributeAsFloats(float* dest, int32_t destStride, int32_t maximum, int slot);

  // The vertex bytes after the members: written as they are; read straight
  // into the buffer, or converted from the stored component types to the
  // device's native ones (the stride may grow). True when every byte moved.
  bool SerializeVertexData(MetaStream& stream);

  // The stream readers of meshes. Writing a compressed buffer fails and
  // writes nothing. Reading makes the buffer from the members just read
  // and fills it from the plain or compressed stream; a record whose slots
  // or size do not fit its stride or the stream is refused (error flag, no
  // buffer). When the mesh animates vertices the positions (or, given a
  // normal array, the normals) of those vertices also go to its samples.
  bool SerializePositions(MetaStream& stream, VertexSampleTarget* mesh, DCArray<Vector3>* positions);
  bool SerializeNormals(MetaStream& stream, VertexSampleTarget* mesh, const Vector2* referenceAngles,
                        int32_t referenceCount, DCArray<Vector3>* normals);
  bool SerializeTexCoords(MetaStream& stream, VertexSampleTarget* mesh, DCArray<Vector2>* uvs);
  bool SerializeBlendWeights(MetaStream& stream, VertexSampleTarget* mesh);

  d3d::VertexBuffer* GetD3DBuffer() const { return mpD3DBuffer; }
  bool IsLocked() const { return mbLocked; }
  void* GetLockedData() const { return mpLockedData; }

  d3d::VertexBuffer* mpD3DBuffer = nullptr;
  SArray<Z7VertexComponent, kSlotCount> mVertexComponents{};
  bool mbLocked = false;
  int32_t mNumVerts = 0;
  int32_t mVertSize = 0;
  void* mpLockedData = nullptr;
  int32_t mType = 0;
  int32_t mUsage = 0;
  Flags mFlags;
  // Kept for the stored form; nothing reads them.
  float mScales[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
  enum class StreamKind { kPositions, kNormals, kTexCoords, kBlendWeights };
  bool SerializeStream(MetaStream& stream, StreamKind kind, VertexSampleTarget* mesh, bool feedSamples,
                       const Vector2* referenceAngles, int32_t referenceCount);
  bool CheckStoredLayout(MetaStream& stream, int32_t minimumStride, bool plain);
  static int64_t MostCompressedVertices(StreamKind kind, const DeltaStreamHeader& header, uint32_t bits);
  void ConvertVertexData(const uint8_t* source, const SArray<Z7VertexComponent, kSlotCount>& stored,
                         int32_t storedStride);
};

// The device's component type for a stored one (from the encodings device
// creation fills).
int32_t NativeVertexComponentType(int32_t stored);
