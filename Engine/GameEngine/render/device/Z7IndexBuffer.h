#pragma once
// The triangle indices of a mesh or a piece of text in a Direct3D index
// buffer, 16-bit (format 101) or 32-bit (format 102). It does not react to
// device loss: dynamic index buffers are not used across a reset. Main
// thread only.
#include "Platform/Direct3D/D3D9.h"
#include "core/Flags.h"
#include "render/device/Z7RenderResource.h"

#include <cstddef>
#include <cstdint>

namespace d3d = plat::d3d9;

class MetaStream;
struct MetaClassDescription;

class Z7IndexBuffer : public Z7RenderResource {
public:
  static constexpr char kMetaTypeName[] = "class Z7IndexBuffer";
  // The members mbLocked, mFormat, mNumIndicies, mFlags and mUsage; its
  // Serialize always answers done (the indices follow through
  // SerializeIndexData).
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr int32_t kFormat16 = 101;
  static constexpr int32_t kFormat32 = 102;
  static constexpr int32_t kFlagCompressed = 0x1;

  Z7IndexBuffer();
  // Shares the source's Direct3D buffer (one more reference) and copies the
  // lock state, format, count and index size; flags and usage are 0.
  Z7IndexBuffer(const Z7IndexBuffer& other);
  Z7IndexBuffer& operator=(const Z7IndexBuffer& other);
  ~Z7IndexBuffer() override;

  // Drops any Direct3D buffer and makes one of count indices (none for 0,
  // or when every attempt fails). Always true.
  bool Create(int32_t count, int32_t format, int32_t usage);
  bool Lock();
  bool Unlock();
  // Writes one index into the locked data (16 or 32 bits by index size).
  void SetIndex(int32_t position, uint32_t value);

  // The indices after the members. Reading makes the buffer and fills it
  // through a scratch block (ScratchLinearHeap, given back by the mesh
  // reader), which *result receives; compressed 16-bit indices are
  // decoded (their bits read before anything is made), compressed 32-bit
  // ones refused (error flag). Writing a compressed buffer writes nothing.
  bool SerializeIndexData(MetaStream& stream, void** result = nullptr);
  // The compressed form into dest (mNumIndicies 16-bit indices).
  bool ReadCompressedIndices(MetaStream& stream, void* dest);

  d3d::IndexBuffer* GetD3DBuffer() const { return mpD3DBuffer; }
  int32_t GetIndexSize() const { return mIndexSize; }
  void* GetLockedData() const { return mpLockedData; }
  bool IsCompressed() const { return mFlags.mFlags & kFlagCompressed; }

  d3d::IndexBuffer* mpD3DBuffer = nullptr;
  bool mbLocked = false;
  int32_t mFormat = kFormat16;
  int32_t mNumIndicies = 0;
  int32_t mIndexSize = 0;
  void* mpLockedData = nullptr;
  Flags mFlags;
  int32_t mUsage = 0;

private:
  void ReleaseD3DBuffer();
};
