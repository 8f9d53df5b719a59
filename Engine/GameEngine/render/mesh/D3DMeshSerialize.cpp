// The d3dmesh format: the reflected members, then the buffer streams.
#include "core/ConsoleHook.h"
#include "core/LinearHeap.h"
#include "core/TempBuffer.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/RefusedFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// One stored vertex stream: the mFlags bit that says it is stored, its VertexBufferSlot index, and
// the type given to the buffer after reading. The two combined rows have type 0, so they keep the
// record's type and are left out of the shared vertex-count check. Row order is stream order, and
// the angle code needs positions before normals and normals and TexCoord0 before tangents.
struct StreamRow {
  int32_t mBit;
  int mSlot;     // VertexBufferSlot
  int32_t mType; // mType on read; 0 keeps the record's
};

// Rows 2 to 14 of the stored streams (row 1 is the index buffer).
constexpr StreamRow kStreams[] = {
    {D3DMesh::kPositionBit, 1, Z7VertexBuffer::kPositions},
    {D3DMesh::kNormalBit, 2, Z7VertexBuffer::kNormals},
    {D3DMesh::kBlendWeightBit, 3, Z7VertexBuffer::kBlendWeights},
    {D3DMesh::kBlendIndexBit, 4, Z7VertexBuffer::kBlendIndices},
    {D3DMesh::kTexCoord0Bit, 5, Z7VertexBuffer::kTexCoords},
    {D3DMesh::kTexCoord1Bit, 6, Z7VertexBuffer::kTexCoords},
    {D3DMesh::kTexCoord2Bit, 7, Z7VertexBuffer::kTexCoords},
    {D3DMesh::kTexCoord3Bit, 8, Z7VertexBuffer::kTexCoords},
    {D3DMesh::kTangentBit, 9, Z7VertexBuffer::kNormals},
    {D3DMesh::kVertexAlphaBit, 10, Z7VertexBuffer::kVertexAlpha},
    {D3DMesh::kSmoothNormalBit, 11, Z7VertexBuffer::kNormals},
    {D3DMesh::kCombined0Bit, 12, 0},
    {D3DMesh::kCombined1Bit, 13, 0},
};

// Runs the type's reflected Serialize on one buffer record, with no member description; the record
// holds the counts and format that the later limit and count checks read.
int SerializeRecord(void* object, MetaClassDescription* type, MetaStream& stream) {
  return PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &stream);
}

// A locked vertex buffer's bytes for the reference angles; released by the
// destructor.
class ReadLock {
public:
  // The lock is taken only for a non-null buffer with at least one vertex whose Lock(true)
  // succeeds. Otherwise mpBuffer stays null, so Data is null and Stride and Count are 0, and the
  // destructor unlocks only what was locked.
  explicit ReadLock(Z7VertexBuffer* b) : mpBuffer(b && b->mNumVerts > 0 && b->Lock(true) ? b : nullptr) {}
  ~ReadLock() {
    if (mpBuffer) mpBuffer->Unlock();
  }
  const uint8_t* Data() const { return mpBuffer ? static_cast<const uint8_t*>(mpBuffer->GetLockedData()) : nullptr; }
  int32_t Stride() const { return mpBuffer ? mpBuffer->mVertSize : 0; }
  int32_t Count() const { return mpBuffer ? mpBuffer->mNumVerts : 0; }

private:
  Z7VertexBuffer* mpBuffer;
};

// The stored bytes one record claims, counted at most once past the limit.
int64_t ClaimedBytes(int64_t count, int64_t size) {
  // A count or size of zero or less claims nothing. Both come from 32-bit values, so the product
  // fits in 64 bits. It is capped at one byte past the limit so that a sum of fourteen records
  // cannot overflow and one oversized record still exceeds the limit.
  if (count <= 0 || size <= 0) return 0;
  return std::min<int64_t>(count * size, D3DMesh::kStoredBytesLimit + 1);
}

} // namespace

// A negative count is none; once the vertex count is known the count and
// every animation's run stay inside it.
void D3DMesh::ClampAnimatedVertices(int32_t vertexCount) {
  // Example: a stored count of 500 against 300 vertices becomes 300. An animation at 250 with 100
  // vertices keeps 250 and becomes 50 long, and one starting at 400 moves to 300 with 0 vertices.
  // Called three times on read: with INT32_MAX (only negatives change), with the position count,
  // and with GetVertexCount.
  mAnimatedVertexCount = std::clamp(mAnimatedVertexCount, 0, std::max(0, vertexCount));
  for (int32_t i = 0; i < mVertexAnimations.mSize; ++i) {
    VertexAnimation& a = mVertexAnimations[i];
    a.mStartIndex = std::clamp(a.mStartIndex, 0, mAnimatedVertexCount);
    a.mNumVertices = std::clamp(a.mNumVertices, 0, mAnimatedVertexCount - a.mStartIndex);
  }
}

// A triangle set that names indices outside the index buffer, or vertices
// outside the mesh, is not drawn. Answers how many were refused.
int32_t D3DMesh::CheckTriangleSets() {
  // A negative vertex count is treated as 0 below, so every index of a set with primitives is then
  // refused.
  const int32_t vertexCount = GetVertexCount();
  const int32_t indexCount = mpIndexBuffer ? mpIndexBuffer->mNumIndicies : 0;
  // Without a lock only the range check runs; the indices themselves go unchecked.
  const bool locked = mpIndexBuffer && indexCount > 0 && mpIndexBuffer->Lock();
  const void* indices = locked ? mpIndexBuffer->GetLockedData() : nullptr;
  // With no index buffer, indexCount is 0, so every set with primitives fails the range check
  // before this size matters.
  const int32_t indexSize = mpIndexBuffer ? mpIndexBuffer->GetIndexSize() : 2;
  int32_t refused = 0;
  for (int32_t s = 0; s < mTriangleSets.mSize; ++s) {
    TriangleSet& set = mTriangleSets[s];
    // Empty sets are neither checked nor counted as refused.
    if (set.mNumPrimitives == 0) continue;
    // Computed in 64 bits so that a large start plus three times the primitive count cannot wrap,
    // for example 2,000,000,000 + 3 × 1,000,000,000. Negative counts or starts are refused.
    bool ok = set.mNumPrimitives > 0 && set.mStartIndex >= 0 &&
              int64_t(set.mStartIndex) + 3 * int64_t(set.mNumPrimitives) <= indexCount;
    if (ok && indices) {
      // Cannot overflow: ok already proved this end is at most indexCount.
      const int32_t end = set.mStartIndex + 3 * set.mNumPrimitives;
      for (int32_t i = set.mStartIndex; i < end && ok; ++i) {
        uint32_t v;
        if (indexSize == 4) {
          // memcpy reads indices at any alignment; a size other than 4 is read as 16-bit.
          std::memcpy(&v, static_cast<const uint8_t*>(indices) + size_t(i) * 4, 4);
        } else {
          uint16_t w;
          std::memcpy(&w, static_cast<const uint8_t*>(indices) + size_t(i) * 2, 2);
          v = w;
        }
        ok = v < uint32_t(std::max(0, vertexCount));
      }
    }
    if (!ok) {
      // A refused set keeps its other data but draws no primitives; later calls skip it as an
      // empty set.
      set.mNumPrimitives = 0;
      ++refused;
    }
  }
  if (locked) mpIndexBuffer->Unlock();
  return refused;
}

int D3DMesh::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData) {
  auto& mesh = *static_cast<D3DMesh*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  const bool writing = stream.IsWriting();
  // On write the buffer bits are rebuilt from the buffers that exist, and other bits such as
  // kRigidSkinningBit are kept. Example: index, positions, normals and TexCoord0 give 0x1 | 0x2 |
  // 0x4 | 0x40 = 0x47.
  if (writing) {
    mesh.mVersion = 2;
    int32_t bits = mesh.mpIndexBuffer ? kIndexBit : 0;
    for (const StreamRow& row : kStreams)
      if (*mesh.VertexBufferSlot(row.mSlot)) bits |= row.mBit;
    mesh.mFlags.mFlags = (mesh.mFlags.mFlags & ~kBufferBits) | bits;
  }
  ::MetaOperation_Serialize(object, type, member, userData);
  // Runs on read and on write: stored blend weights always mark the mesh deformable.
  if (mesh.mFlags.mFlags & kBlendWeightBit) mesh.mbDeformable = true;
  // The reflected members are read before any stream. Until the positions give a vertex count,
  // this only turns a negative animated count or run into none.
  if (!writing) mesh.ClampAnimatedVertices(INT32_MAX);

  // Temporary allocations the stream helpers make after this mark are given back at 682, together
  // with the load-time heap.
  const int32_t scratchMark = ThreadTempBuffer::GetMark();
  const int32_t flags = mesh.mFlags.mFlags;
  MetaClassDescription* vertexType = GetMetaClassDescription<Z7VertexBuffer>();
  // Reading: the sum of the buffers' stored sizes, each checked against the
  // limit before its buffer is made.
  int64_t claimed = 0;
  // The member limit can only lower the constant, never raise it. The sum keeps refused buffers
  // too, so once it passes the limit every later buffer is refused. Example: with a limit of 1000,
  // 300 16-bit indices claim 600 and 50 positions of 12 bytes claim 600 more, so 1200 refuses the
  // positions.
  auto withinLimit = [&](int64_t bytes) {
    claimed += bytes;
    if (claimed <= std::min(mesh.mStoredBytesLimit, kStoredBytesLimit)) return true;
    stream.SetError("a mesh whose buffers together are larger than a mesh may be");
    return false;
  };
  if (flags & kIndexBit) {
    // Reading makes the buffer; writing uses the mesh's own.
    if (!mesh.mpIndexBuffer) mesh.mpIndexBuffer = new Z7IndexBuffer();
    Z7IndexBuffer& ib = *mesh.mpIndexBuffer;
    SerializeRecord(&ib, GetMetaClassDescription<Z7IndexBuffer>(), stream);
    // 16-bit indices take 2 bytes each and any other format 4. On write the limit is not checked.
    if (writing || withinLimit(ClaimedBytes(ib.mNumIndicies, ib.mFormat == Z7IndexBuffer::kFormat16 ? 2 : 4)))
      ib.SerializeIndexData(stream);
    // A refused record (or a buffer that could not be made) holds nothing.
    if (!writing && !mesh.mpIndexBuffer->GetD3DBuffer()) mesh.mpIndexBuffer->mNumIndicies = 0;
  }
  DCArray<Vector3> positions, normals;
  DCArray<Vector2> uvs;
  // The vertex streams are drawn together, and the reference angles read
  // positions, normals and UVs by one vertex index: they hold one count.
  int32_t streamVertexCount = -1;
  // Streams run in kStreams order; the reference angles depend on that order.
  for (const StreamRow& row : kStreams) {
    if (!(flags & row.mBit)) continue;
    // Vertex-alpha and smooth-normal streams are read or written only when the mesh's support
    // flags, read with the members, allow them.
    if (row.mBit == kVertexAlphaBit && !mesh.mbVertexAlphaSupport) continue;
    if (row.mBit == kSmoothNormalBit && !mesh.mbMeshHasSmoothNormalsSupport) continue;
    // A reference to the mesh's slot, so a buffer made here is owned by the mesh and deleted with
    // the others.
    Z7VertexBuffer*& buffer = *mesh.VertexBufferSlot(row.mSlot);
    if (!buffer) buffer = new Z7VertexBuffer();
    SerializeRecord(buffer, vertexType, stream);
    if (!writing) {
      bool refused = !withinLimit(ClaimedBytes(buffer->mNumVerts, buffer->mVertSize));
      // The first typed stream sets the count the others must match. Example: 100 positions and 90
      // normals refuse the normals and set the stream error.
      if (!refused && row.mType) {
        if (streamVertexCount < 0) streamVertexCount = buffer->mNumVerts;
        refused = buffer->mNumVerts != streamVertexCount;
        if (refused) stream.SetError("a mesh whose vertex streams hold different vertex counts");
      }
      // A refused stream releases its device buffer and holds no vertices. Its data is not
      // serialized, and it keeps its record's type.
      if (refused) {
        buffer->ReleaseD3DBuffer();
        buffer->mNumVerts = 0;
        continue;
      }
    }
    switch (row.mBit) {
      case kPositionBit:
        // SerializePositions hands the animated vertices to the mesh as the VertexSampleTarget.
        // Clamping first keeps GetAnimatedVertexCount within this buffer.
        if (!writing) mesh.ClampAnimatedVertices(buffer->mNumVerts);
        buffer->SerializePositions(stream, &mesh, &positions);
        break;
      case kNormalBit:
      case kTangentBit: {
        // Compressed normals and tangents are stored against angles the
        // reader derives from the geometry already read.
        // (Without a position stream or indices the angles are zero.)
        const int32_t count = mesh.mpPositionBuffer ? std::max(0, mesh.mpPositionBuffer->mNumVerts) : 0;
        // Angles are needed only when reading a compressed buffer: one pair per position vertex.
        std::vector<Vector2> angles;
        if (!writing && buffer->IsCompressed()) angles.resize(static_cast<size_t>(count));
        if (!angles.empty() && mesh.mpIndexBuffer && mesh.mpIndexBuffer->mNumIndicies > 0 &&
            mesh.mpIndexBuffer->Lock()) {
          const void* indices = mesh.mpIndexBuffer->GetLockedData();
          const int32_t indexSize = mesh.mpIndexBuffer->GetIndexSize();
          const int32_t indexCount = mesh.mpIndexBuffer->mNumIndicies;
          // ReadLock gives a null pointer and zero counts for a missing or empty buffer; the angle
          // functions then read zero normals or UVs past those counts.
          ReadLock p(mesh.mpPositionBuffer);
          if (row.mBit == kNormalBit) {
            mesh.ComputeNormalReferenceAngles(p.Data(), p.Stride(), indices, indexSize, indexCount, angles.data(),
                                              count);
          } else {
            ReadLock n(mesh.mpNormalBuffer), t(mesh.mpTexCoordBuffer0);
            mesh.ComputeTangentReferenceAngles(p.Data(), p.Stride(), n.Data(), n.Stride(), n.Count(), t.Data(),
                                               t.Stride(), t.Count(), indices, indexSize, indexCount, angles.data(),
                                               count);
          }
          // Unlocked after the ReadLocks' work is done; the ReadLocks release their buffers on
          // leaving this block.
          mesh.mpIndexBuffer->Unlock();
        }
        // Uncompressed streams, and all writing, get no angles. Only the normal stream fills the
        // normals array.
        buffer->SerializeNormals(stream, &mesh, angles.empty() ? nullptr : angles.data(), int32_t(angles.size()),
                                 row.mBit == kNormalBit ? &normals : nullptr);
        break;
      }
      case kBlendWeightBit: buffer->SerializeBlendWeights(stream, &mesh); break;
      case kTexCoord0Bit: buffer->SerializeTexCoords(stream, &mesh, &uvs); break;
      case kTexCoord1Bit:
      case kTexCoord2Bit:
      case kTexCoord3Bit: buffer->SerializeTexCoords(stream, &mesh, nullptr); break;
      // Blend indices, vertex alpha, smooth normals and the combined buffers are stored as raw
      // vertex data.
      default: buffer->SerializeVertexData(stream); break;
    }
    if (!writing) {
      if (row.mType) buffer->mType = row.mType;
      // A refused record (or a buffer that could not be made) holds no
      // vertices: later counts and copies must not believe the record.
      if (!buffer->GetD3DBuffer()) buffer->mNumVerts = 0;
    }
  }
  ThreadTempBuffer::SetMark(scratchMark);
  LoadTimeScratchHeap().FreeAll();
  // The rest only builds runtime state after a read.
  if (writing) return eMetaOpDone;

  struct Slot {
    Z7VertexBuffer* mpBuffer;
    int mSlot, mCount, mType;
  };
  // Each present buffer is given an attribute slot, component count and component type: for
  // example positions take slot 0 with 3 floats, blend indices slot 4 with 4 unsigned bytes, and
  // vertex alpha slot 5 with one float. TexCoord3 and the combined buffers get none here.
  const Slot slots[] = {{mesh.mpPositionBuffer, 0, 3, eVTypeFloat},     {mesh.mpNormalBuffer, 2, 3, eVTypeFloat},
                        {mesh.mpSmoothNormalBuffer, 8, 3, eVTypeFloat}, {mesh.mpTangentBuffer, 7, 3, eVTypeFloat},
                        {mesh.mpBlendWeightBuffer, 3, 3, eVTypeFloat},  {mesh.mpBlendIndexBuffer, 4, 4, eVTypeU8},
                        {mesh.mpTexCoordBuffer0, 1, 2, eVTypeFloat},    {mesh.mpTexCoordBuffer1, 9, 2, eVTypeFloat},
                        {mesh.mpTexCoordBuffer2, 10, 2, eVTypeFloat},   {mesh.mpVertexAlphaBuffer, 5, 1, eVTypeFloat}};
  for (const Slot& s : slots)
    if (s.mpBuffer) s.mpBuffer->SetAttributeFormat(s.mSlot, 0, s.mCount, s.mType);
  // Last clamp, against the vertex count once all streams are in.
  mesh.ClampAnimatedVertices(mesh.GetVertexCount());
  // The mesh is loaded again whenever no one held it, and each load would
  // say this again: named once in the run, as a refused file is, and not
  // at all when the file itself is refused (its reader names it).
  const int32_t refusedSets = mesh.CheckTriangleSets();
  // Printed only when sets were refused, the stream has no error, and FirstRefusal answers true
  // for this stream's name.
  if (refusedSets && !stream.HasError() && refusedfiles::FirstRefusal(stream.GetName()))
    ConsoleHookPrint(0, nullptr,
                     (String("Warning, mesh ") + mesh.mName + ": " + String(refusedSets) +
                      " triangle set(s) name indices or vertices outside the mesh and are not drawn\n")
                         .c_str());

  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->UpdateWhileLoading();
  // Effects are chosen for every set, refused ones included, before the property set is built.
  for (int32_t i = 0; i < mesh.mTriangleSets.mSize; ++i) mesh.SetupTriangleSetEffects(mesh.mTriangleSets[i]);
  mesh.SetupProperties();
  return eMetaOpDone;
}

// ---------------------------------------------------------------- descriptions

namespace {

// The reflected members are serialized first, so the handle is set before its name is read.
int SerializeTexture(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto& texture = *static_cast<D3DMesh::Texture*>(object);
  ::MetaOperation_Serialize(object, type, member, userData);
  if (!static_cast<MetaStream*>(userData)->IsWriting()) {
    // The key names the texture as the mesh names it, folder part and all.
    String name = texture.mName.GetObjectName();
    texture.mNameSymbol = Symbol(name.RemoveExtension());
  }
  return eMetaOpDone;
}

} // namespace

// Six stored members; mNameSymbol is not stored but derived from mName on each read.
void D3DMesh::Texture::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Texture, mName), META_MEMBER(Texture, mBoundingBox),
                  META_MEMBER(Texture, mBoundingSphere), META_MEMBER(Texture, mMaxObjAreaPerUVArea),
                  META_MEMBER(Texture, mbHasLightmap), META_MEMBER(Texture, mbHasNonLightmap)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeTexture}});
  MetaDeclareMinSerializedBytes(SerializeTexture, 0, true);
}

// mSkeletonIndex is described but not stored; SetupBonePalettes resolves it against a skeleton.
void D3DMesh::PaletteEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(PaletteEntry, mBoneName), META_MEMBER(PaletteEntry, mSkeletonIndex, MetaFlag_NotSerialized)});
}

// As with PaletteEntry, the skeleton index is not stored; the texture index is.
void D3DMesh::BoneEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(BoneEntry, mBoneName), META_MEMBER(BoneEntry, mTextureIndex),
                  META_MEMBER(BoneEntry, mSkeletonIndex, MetaFlag_NotSerialized)});
}

// mBoneIndex is a fixed array of three 16-bit indices, stored whole.
void D3DMesh::SkinningEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(SkinningEntry, mNumVerts), META_MEMBER(SkinningEntry, mBoneCount),
                  META_MEMBER(SkinningEntry, mTextureIndex), META_MEMBER(SkinningEntry, mBoneIndex)});
}

// mStartIndex and mNumVertices are stored as written and clamped on read by ClampAnimatedVertices.
void D3DMesh::VertexAnimation::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(VertexAnimation, mName), META_MEMBER(VertexAnimation, mResourceGroupMembership),
                  META_MEMBER(VertexAnimation, mStartIndex), META_MEMBER(VertexAnimation, mNumVertices)});
}

// Tool data: stored and read back, but the load path above does not check it.
void D3DMesh::AnimatedVertexEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[5]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(AnimatedVertexEntry, mGroupName), META_MEMBER(AnimatedVertexEntry, mSubGroupName),
       META_MEMBER(AnimatedVertexEntry, mBufferIndices), META_MEMBER(AnimatedVertexEntry, mResourceGroupMembership),
       META_MEMBER(AnimatedVertexEntry, mBufferOffset)});
}

void D3DMesh::AnimatedVertexSubGroupEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[5]{};
  using E = AnimatedVertexSubGroupEntry;
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(E, mName), META_MEMBER(E, mResourceGroupMembership), META_MEMBER(E, mVertexIndices),
                  META_MEMBER(E, mVertexOffset), META_MEMBER(E, mNumVertices)});
}

// Sub-entries are serialized through AnimatedVertexSubGroupEntry's own description.
void D3DMesh::AnimatedVertexGroupEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  using E = AnimatedVertexGroupEntry;
  SetMetaMembers(d, sMembers, {META_MEMBER(E, mName), META_MEMBER(E, mSubEntries), META_MEMBER(E, mVertexOffset)});
}

// Set handle (memory) and visit resources belong to the mesh runtime.
int MeshSetHandleOperation(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
int MeshVisitResourcesOperation(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                void* userData);

void D3DMesh::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[38]{};
  static constinit MetaOperationDescription sOps[5]{};
  d.mpFileExtension = "d3dmesh";
  using M = D3DMesh;
  // This list's order is the stored order. mFlags, the support flags, mAnimatedVertexCount,
  // mVertexAnimations and mTriangleSets must be read by this member pass before Serialize reads
  // the streams that depend on them.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(M, mName),
                  META_MEMBER(M, mVersion),
                  META_MEMBER(M, mbDeformable),
                  META_MEMBER(M, mbManualSort),
                  META_MEMBER(M, mBoundingBox),
                  META_MEMBER(M, mBoundingSphere),
                  META_MEMBER(M, mTriangleSets),
                  META_MEMBER(M, mVertexAnimations),
                  META_MEMBER(M, mBonePalettes),
                  META_MEMBER(M, mSkinningData),
                  META_MEMBER(M, mBoneData),
                  META_MEMBER(M, mbLightmaps),
                  META_MEMBER(M, mbLowQualityRender),
                  META_MEMBER(M, mbVertexAlphaSupport),
                  META_MEMBER(M, mbMeshHasVertexAlpha),
                  META_MEMBER(M, mTriangleStripState),
                  META_MEMBER(M, mbMeshHasSmoothNormalsSupport),
                  META_MEMBER(M, mAnimatedVertexCount),
                  META_MEMBER(M, mFlags),
                  META_MEMBER(M, mDiffuseTextures),
                  META_MEMBER(M, mDetailTextures),
                  META_MEMBER(M, mDetailBumpTextures),
                  META_MEMBER(M, mLightmapTextures),
                  META_MEMBER(M, mBumpmapTextures),
                  META_MEMBER(M, mEnvironmentTextures),
                  META_MEMBER(M, mSpecularTextures),
                  META_MEMBER(M, mSSSTextures),
                  META_MEMBER(M, mbToonRendering),
                  META_MEMBER(M, mbToonLighting),
                  META_MEMBER(M, mToonOutlineSize),
                  META_MEMBER(M, mToonMaxZConstOutlineSize),
                  META_MEMBER(M, mToonMinZConstOutlineSize),
                  META_MEMBER(M, mDiffuseScale),
                  META_MEMBER(M, mLightMapScale),
                  META_MEMBER(M, mDetailScale),
                  META_MEMBER(M, mToolAnimatedVertexEntries),
                  META_MEMBER(M, mToolAnimatedVertexGroupEntries),
                  META_MEMBER(M, mToolProps)});
  // Lock and Unlock only answer done. Serialize is the mesh's own, which runs the default member
  // pass itself before the streams.
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Lock, MetaOperation_AnswerDone},
                         {eMetaOperation_Unlock, MetaOperation_AnswerDone},
                         {eMetaOperation_SetHandle, MeshSetHandleOperation},
                         {eMetaOperation_Serialize, D3DMesh::MetaOperation_Serialize},
                         {eMetaOperation_PassToHandles, MeshVisitResourcesOperation}});
  MetaDeclareMinSerializedBytes(D3DMesh::MetaOperation_Serialize, 0, true);
}
