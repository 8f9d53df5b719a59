#pragma once
// What an effect draws: for each of the 13 attribute slots the vertex
// buffer that supplies it, and one index buffer (none of them owned: an
// array is cleared or destroyed before its buffers). Each array caches the
// per-effect stream bindings built for it (Z7VertexArrayEffectData), which
// every change of a buffer drops. Identical Direct3D vertex declarations
// are shared program-wide through VertexDeclarationCache. Main thread only.
#include "Platform/Direct3D/D3D9.h"
#include "core/IntrusiveSet.h"
#include "render/device/Z7RenderResource.h"
#include "render/device/Z7VertexBuffer.h"

#include <cstddef>
#include <cstdint>

namespace d3d = plat::d3d9;
#include <vector>

class Z7IndexBuffer;
struct TagVertexArrayEffectDataSet {};

// One cached binding of a vertex array, keyed by the pass's vertex stream
// flags (32 bits) and the effect's 64-bit key; the array's set owns it.
class Z7VertexArrayEffectData : public IntrusiveSetHook<TagVertexArrayEffectDataSet> {
public:
  Z7VertexArrayEffectData(uint32_t streamFlags, uint64_t key) : mStreamFlags(streamFlags), mKey(key) {}
  virtual ~Z7VertexArrayEffectData() = default; // the hook unlinks it
  const uint32_t& GetIntrusiveSetKey() const { return mStreamFlags; }

  uint32_t mStreamFlags;
  uint64_t mKey;
};

// The Direct3D binding: a shared declaration of the attributes the stream
// flags ask for, the index buffer and the stream buffers with their
// strides, each held by one reference.
class Z7VertexArrayEffectData_D3D : public Z7VertexArrayEffectData {
public:
  using Z7VertexArrayEffectData::Z7VertexArrayEffectData;
  ~Z7VertexArrayEffectData_D3D() override;
  // False when the declaration could not be made (nothing is cached then).
  bool Build(const class Z7VertexArray& array);

  uint32_t mDeclarationCrc = 0;
  d3d::VertexDeclaration* mpDeclaration = nullptr;
  d3d::IndexBuffer* mpIndexBuffer = nullptr;
  d3d::VertexBuffer* mpStreams[Z7VertexBuffer::kSlotCount] = {};
  uint32_t mStrides[Z7VertexBuffer::kSlotCount] = {};
  uint32_t mStreamCount = 0;
};

class Z7VertexArray : public Z7RenderResource {
public:
  using EffectDataSet = IntrusiveMultiSet<uint32_t, Z7VertexArrayEffectData, TagVertexArrayEffectDataSet>;

  Z7VertexArray();
  // The buffer references; the cached bindings start empty.
  Z7VertexArray(const Z7VertexArray& other);
  Z7VertexArray& operator=(const Z7VertexArray&) = delete;
  ~Z7VertexArray() override;

  void Clear();
  // Makes the buffer the supplier of every slot it carries (others keep
  // theirs); null does nothing.
  void SetVertexBuffer(Z7VertexBuffer* buffer);
  void SetIndexBuffer(Z7IndexBuffer* buffer);
  void OnDeviceLost() override { ClearEffectData(); }

  Z7VertexArrayEffectData* FindEffectData(uint64_t key, uint32_t streamFlags) const;
  // The binding for the key and stream flags, built and cached on first
  // use; null when its declaration could not be made (the draw is skipped).
  Z7VertexArrayEffectData_D3D* GetEffectData(uint64_t key, uint32_t streamFlags);
  void ClearEffectData();

  Z7VertexBuffer* GetVertexBuffer(int slot) const { return mpVertexBuffers[slot]; }
  Z7IndexBuffer* GetIndexBuffer() const { return mpIndexBuffer; }
  const EffectDataSet& GetEffectDataSet() const { return mEffectData; }

private:
  Z7VertexBuffer* mpVertexBuffers[Z7VertexBuffer::kSlotCount] = {};
  Z7IndexBuffer* mpIndexBuffer = nullptr;
  EffectDataSet mEffectData;
};

// The program-wide multimap from the CRC-32 of a declaration's elements to
// the live declarations with that key. It holds no reference: a binding
// releases its declaration and, with the last reference, removes the entry.
struct VertexDeclarationCache {
  // The declaration element as it is keyed: 8 bytes, little-endian
  // {stream, offset} then type, method, usage, usage index.
  static uint32_t Key(const d3d::D3DVERTEXELEMENT9* elements, size_t count);
  // A cached declaration with exactly these elements (one more reference),
  // or null.
  static d3d::VertexDeclaration* Find(uint32_t key, const d3d::D3DVERTEXELEMENT9* elements, size_t count);
  static void Insert(uint32_t key, d3d::VertexDeclaration* declaration);
  static void Remove(uint32_t key, d3d::VertexDeclaration* declaration);
  static size_t Size();
  static size_t Count(uint32_t key);
};

// The declaration type of an attribute (255 when none fits).
uint8_t VertexDeclarationType(int32_t componentType, int32_t count);
