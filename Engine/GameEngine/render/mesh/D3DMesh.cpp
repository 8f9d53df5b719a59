/*
 * Copies and tears down meshes and derives per-vertex data from their geometry. A copy shares the
 * position and normal sample records by reference, while it gets its own index buffer and its own
 * copy of each of the thirteen vertex-buffer slots that VertexBufferSlot maps. Destruction runs
 * the destroy callbacks first, then deletes the buffers, then drops the sample references.
 * SetPositionSamples and SetNormalSamples go through MakeUnique, so a record shared with a copied
 * mesh is copied before it is overwritten. The reference-angle routines walk the valid triangles
 * of every triangle set and turn a per-vertex normal or tangent into spherical angles.
 */
#include "render/mesh/D3DMesh.h"

#include "core/ConsoleHook.h"
#include "core/LinearHeap.h"
#include "core/TempBuffer.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/device/Z7VertexSampleDataBase.h"
#include "render/mesh/Octree.h"
#include "resource/ObjCacheMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------- life

D3DMesh::D3DMesh() = default;

namespace {

// A buffer of its own with the source's record and vertex bytes.
Z7VertexBuffer* CopyVertexBuffer(Z7VertexBuffer* source) {
  if (!source) return nullptr;
  // Create runs before the members are copied because it drops and remakes the Direct3D buffer
  // from the values passed to it. A source without a Direct3D buffer leaves the copy's vertex
  // count at 0.
  auto* copy = new Z7VertexBuffer();
  // A source without a Direct3D buffer holds no vertices to copy.
  if (source->GetD3DBuffer()) copy->Create(source->mNumVerts, source->mVertSize, source->mType, source->mUsage);
  copy->mType = source->mType;
  copy->mUsage = source->mUsage;
  copy->mVertSize = source->mVertSize;
  copy->mVertexComponents = source->mVertexComponents;
  copy->mFlags = source->mFlags;
  std::copy(std::begin(source->mScales), std::end(source->mScales), std::begin(copy->mScales));
  // The byte count is count times stride, each clamped at 0, so a negative stored value copies
  // nothing.
  const size_t bytes = size_t(std::max(0, source->mNumVerts)) * size_t(std::max(0, source->mVertSize));
  if (bytes && source->GetD3DBuffer() && source->Lock(true)) {
    // The source stays locked read-only while the copy is locked for writing. A dynamic copy is
    // locked with discard, which does no harm because every byte is then overwritten.
    if (copy->Lock(false)) {
      if (copy->GetLockedData() && source->GetLockedData())
        std::memcpy(copy->GetLockedData(), source->GetLockedData(), bytes);
      copy->Unlock();
    }
    source->Unlock();
  }
  return copy;
}

void ShareSamples(Z7VertexSampleDataBase*& to, Z7VertexSampleDataBase* from) {
  // The record is shared rather than copied; the destructor drops this extra reference, and
  // MakeUnique splits the record before any write.
  to = from;
  if (to) to->ModifyRefCount(1);
}

} // namespace

D3DMesh::D3DMesh(const D3DMesh& o)
    : VertexSampleTarget(o),
      mName(o.mName),
      mPropertyKeyPrefix(o.mPropertyKeyPrefix),
      mVersion(o.mVersion),
      mFlags(o.mFlags),
      mTriangleStripState(o.mTriangleStripState),
      mAnimatedVertexCount(o.mAnimatedVertexCount),
      mBoundingBox(o.mBoundingBox),
      mBoundingSphere(o.mBoundingSphere),
      mhMeshProperties(o.mhMeshProperties),
      mEffectQualityIndex(o.mEffectQualityIndex),
      mToonOutlineSize(o.mToonOutlineSize),
      mToonMaxZConstOutlineSize(o.mToonMaxZConstOutlineSize),
      mToonMinZConstOutlineSize(o.mToonMinZConstOutlineSize),
      mTriangleSets(o.mTriangleSets),
      mVertexAnimations(o.mVertexAnimations),
      mBonePalettes(o.mBonePalettes),
      mSkinningData(o.mSkinningData),
      mBoneData(o.mBoneData),
      mDiffuseScale(o.mDiffuseScale),
      mLightMapScale(o.mLightMapScale),
      mDetailScale(o.mDetailScale),
      mDiffuseTextures(o.mDiffuseTextures),
      mDetailTextures(o.mDetailTextures),
      mDetailBumpTextures(o.mDetailBumpTextures),
      mLightmapTextures(o.mLightmapTextures),
      mBumpmapTextures(o.mBumpmapTextures),
      mEnvironmentTextures(o.mEnvironmentTextures),
      mSpecularTextures(o.mSpecularTextures),
      mSSSTextures(o.mSSSTextures),
      mbManualSort(o.mbManualSort),
      mbDeformable(o.mbDeformable),
      mbLightmaps(o.mbLightmaps),
      mbToonRendering(o.mbToonRendering),
      mbToonLighting(o.mbToonLighting),
      mbLowQualityRender(o.mbLowQualityRender),
      mbVertexAlphaSupport(o.mbVertexAlphaSupport),
      mbMeshHasVertexAlpha(o.mbMeshHasVertexAlpha),
      mbMeshHasSmoothNormalsSupport(o.mbMeshHasSmoothNormalsSupport),
      mbBonePalettesSetUp(o.mbBonePalettesSetUp),
      mToolAnimatedVertexEntries(o.mToolAnimatedVertexEntries),
      mToolAnimatedVertexGroupEntries(o.mToolAnimatedVertexGroupEntries),
      mToolProps(o.mToolProps) {
  ShareSamples(mPositionSamples, o.mPositionSamples);
  ShareSamples(mNormalSamples, o.mNormalSamples);
  if (o.mpIndexBuffer) mpIndexBuffer = new Z7IndexBuffer(*o.mpIndexBuffer);
  // The slots run from 1 to 13 because VertexBufferSlot answers null for 0. The const_cast is
  // needed only because VertexBufferSlot is not const; the source's buffers are locked for reading
  // only.
  for (int i = 1; i < 14; ++i) *VertexBufferSlot(i) = CopyVertexBuffer(*const_cast<D3DMesh&>(o).VertexBufferSlot(i));
}

Z7VertexBuffer** D3DMesh::VertexBufferSlot(int stream) {
  // These stream numbers are not the Z7VertexBuffer::StreamType values: here 3 is the blend
  // weights, while there it is the texture coordinates.
  switch (stream) {
    case 1: return &mpPositionBuffer;
    case 2: return &mpNormalBuffer;
    case 3: return &mpBlendWeightBuffer;
    case 4: return &mpBlendIndexBuffer;
    case 5: return &mpTexCoordBuffer0;
    case 6: return &mpTexCoordBuffer1;
    case 7: return &mpTexCoordBuffer2;
    case 8: return &mpTexCoordBuffer3;
    case 9: return &mpTangentBuffer;
    case 10: return &mpVertexAlphaBuffer;
    case 11: return &mpSmoothNormalBuffer;
    case 12: return &mpCombinedBuffer0;
    case 13: return &mpCombinedBuffer1;
    default: return nullptr;
  }
}

void D3DMesh::NotifyDestroyAndReleaseBuffers() {
  // Callbacks run while the buffers still exist, and the list is cleared so that a later call does
  // not run them again.
  mDestroyCallbacks.CallAll(this, GetMetaClassDescription<D3DMesh>());
  mDestroyCallbacks.Clear();
  delete mpIndexBuffer;
  mpIndexBuffer = nullptr;
  for (int i = 1; i < 14; ++i) {
    Z7VertexBuffer** slot = VertexBufferSlot(i);
    delete *slot;
    *slot = nullptr;
  }
}

D3DMesh::~D3DMesh() {
  NotifyDestroyAndReleaseBuffers();
  // The buffers are gone by now; each sample reference is dropped once, matching ShareSamples or
  // Create.
  if (mNormalSamples) mNormalSamples->ModifyRefCount(-1);
  if (mPositionSamples) mPositionSamples->ModifyRefCount(-1);
}

// ---------------------------------------------------------------- queries

int32_t D3DMesh::GetVertexCount() const {
  // When the first combined buffer exists its count takes precedence over the position buffer's.
  if (mpCombinedBuffer0) return mpCombinedBuffer0->mNumVerts;
  if (mpPositionBuffer) return mpPositionBuffer->mNumVerts;
  return 0;
}

D3DMesh::VertexAnimation* D3DMesh::FindVertexAnimation(const Symbol& name, int32_t* index) {
  for (int32_t i = 0; i < mVertexAnimations.mSize; ++i) {
    if (mVertexAnimations[i].mName == name) {
      if (index) *index = i;
      return &mVertexAnimations[i];
    }
  }
  // When no animation has the name, index is set to the count of animations.
  if (index) *index = mVertexAnimations.mSize;
  return nullptr;
}

namespace {

void CopySamples(Z7VertexSampleDataBase*& holder, const void* vertices, int32_t stride, int32_t count) {
  // MakeUnique makes sure another mesh sharing this record keeps its samples. A null result leaves
  // the holder as it was.
  Z7VertexSampleDataBase* data = Z7VertexSampleDataBase::MakeUnique(holder);
  if (!data || !data->mpAllocator || count < 0 || stride < 12) return;
  if (data->mpData) data->mpAllocator->Free(data->mpData);
  data->mpData = nullptr;
  data->mNumVerts = 0;
  data->mVertSize = 12;
  if (count == 0) return;
  auto* out = static_cast<uint8_t*>(data->mpAllocator->Allocate(size_t(count) * 12));
  if (!out) return;
  const auto* in = static_cast<const uint8_t*>(vertices);
  // Only the first 12 bytes of each source vertex are taken. Example: stride 32 and count 3 read
  // offsets 0, 32 and 64 into a 36-byte block.
  for (int32_t i = 0; i < count; ++i) std::memcpy(out + size_t(i) * 12, in + size_t(i) * size_t(stride), 12);
  data->mpData = out;
  data->mNumVerts = count;
}

} // namespace

void D3DMesh::SetPositionSamples(const void* vertices, int32_t stride, int32_t count) {
  // Only the first mAnimatedVertexCount vertices get samples; a negative animated count makes the
  // count negative, and CopySamples then writes nothing.
  CopySamples(mPositionSamples, vertices, stride, std::min(count, mAnimatedVertexCount));
}

void D3DMesh::SetNormalSamples(const void* vertices, int32_t stride, int32_t count) {
  CopySamples(mNormalSamples, vertices, stride, std::min(count, mAnimatedVertexCount));
}

// ---------------------------------------------------------------- reference angles

namespace {

Vector3 ReadVector3(const uint8_t* base, int32_t stride, uint32_t i) {
  float f[3];
  std::memcpy(f, base + size_t(i) * size_t(stride), 12);
  return Vector3(f[0], f[1], f[2]);
}

uint32_t IndexAt(const void* indices, int32_t indexSize, int32_t i) {
  // Any index size other than 4 is read as 16 bits.
  if (indexSize == 4) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(indices) + size_t(i) * 4, 4);
    return v;
  }
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(indices) + size_t(i) * 2, 2);
  return v;
}

// Calls visit(i0, i1, i2) for every triangle of every set that lies inside
// the indices and whose corners are below count.
template <class Visit>
void ForEachValidTriangle(const DCArray<D3DMesh::TriangleSet>& sets, const void* indices, int32_t indexSize,
                          int32_t indexCount, int32_t count, Visit&& visit) {
  if (!indices) return;
  for (int32_t s = 0; s < sets.mSize; ++s) {
    const D3DMesh::TriangleSet& set = sets[s];
    if (set.mStartIndex < 0 || set.mNumPrimitives <= 0) continue;
    // The end index is worked out in 64 bits so that a large start or primitive count cannot
    // overflow. A set that runs past indexCount is skipped whole.
    if (int64_t(set.mStartIndex) + 3 * int64_t(set.mNumPrimitives) > indexCount) continue;
    for (int32_t t = 0; t < set.mNumPrimitives; ++t) {
      const int32_t at = set.mStartIndex + 3 * t;
      const uint32_t i0 = IndexAt(indices, indexSize, at), i1 = IndexAt(indices, indexSize, at + 1),
                     i2 = IndexAt(indices, indexSize, at + 2);
      // A triangle with any corner at or beyond count is skipped, which keeps every later sums[v]
      // inside the vector.
      if (i0 >= uint32_t(count) || i1 >= uint32_t(count) || i2 >= uint32_t(count)) continue;
      visit(i0, i1, i2);
    }
  }
}

float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vector3 NormalisedUnlessTiny(const Vector3& v) {
  const float len = Length(v);
  return len >= 1e-20f ? v * (1.0f / len) : v;
}

} // namespace

void D3DMesh::ComputeNormalReferenceAngles(const uint8_t* positions, int32_t positionStride, const void* indices,
                                           int32_t indexSize, int32_t indexCount, Vector2* out, int32_t count) const {
  std::vector<Vector3> sums(size_t(std::max(0, count)));
  std::vector<int32_t> counts(sums.size(), 0);
  if (positions && positionStride >= 12) {
    ForEachValidTriangle(mTriangleSets, indices, indexSize, indexCount, count, [&](uint32_t a, uint32_t b, uint32_t c) {
      const Vector3 p0 = ReadVector3(positions, positionStride, a), p1 = ReadVector3(positions, positionStride, b),
                    p2 = ReadVector3(positions, positionStride, c);
      // (p0 - p1) × (p0 - p2) equals (p1 - p0) × (p2 - p0), the usual winding of the face normal.
      // It is normalised before summing, so large and small faces count alike.
      const Vector3 n = NormalisedUnlessTiny(Cross(p0 - p1, p0 - p2));
      for (uint32_t v : {a, b, c}) {
        sums[v] = sums[v] + n;
        ++counts[v];
      }
    });
  }
  for (int32_t v = 0; v < count; ++v) {
    if (counts[size_t(v)] > 0) {
      // The average is normalised again because unit face normals pointing different ways average
      // to less than unit length.
      NormalToSpherical(out[v], NormalisedUnlessTiny(sums[size_t(v)] * (1.0f / float(counts[size_t(v)]))));
    } else {
      // A vertex that no triangle uses copies the previous vertex's angles, and vertex 0 falls
      // back to (0, 0). Example: if vertex 5 is unused, out[5] becomes out[4].
      out[v] = v > 0 ? out[v - 1] : Vector2(0.0f, 0.0f);
    }
  }
}

void D3DMesh::ComputeTangentReferenceAngles(const uint8_t* positions, int32_t positionStride, const uint8_t* normals,
                                            int32_t normalStride, int32_t normalCount, const uint8_t* uvs,
                                            int32_t uvStride, int32_t uvCount, const void* indices, int32_t indexSize,
                                            int32_t indexCount, Vector2* out, int32_t count) const {
  std::vector<Vector3> sums(size_t(std::max(0, count)));
  auto uv = [&](uint32_t i) {
    float f[2] = {0.0f, 0.0f};
    // A uv index at or beyond uvCount, or a uv stride under 8, reads as (0, 0).
    if (uvs && uvStride >= 8 && int64_t(i) < uvCount) std::memcpy(f, uvs + size_t(i) * size_t(uvStride), 8);
    return Vector2(f[0], f[1]);
  };
  if (positions && positionStride >= 12) {
    ForEachValidTriangle(mTriangleSets, indices, indexSize, indexCount, count, [&](uint32_t a, uint32_t b, uint32_t c) {
      const Vector3 p0 = ReadVector3(positions, positionStride, a);
      const Vector3 e1 = ReadVector3(positions, positionStride, b) - p0;
      const Vector3 e2 = ReadVector3(positions, positionStride, c) - p0;
      const Vector2 u0 = uv(a), u1 = uv(b), u2 = uv(c);
      const float du1 = u1.x - u0.x, du2 = u2.x - u0.x, dv1 = u1.y - u0.y, dv2 = u2.y - u0.y;
      const float d = dv2 * du1 - dv1 * du2;
      // A triangle whose uv deltas give a zero determinant keeps the scale 1 instead of dividing
      // by zero.
      const float r = d != 0.0f ? 1.0f / d : 1.0f;
      const Vector3 t = (e1 * dv2 - e2 * dv1) * r;
      for (uint32_t v : {a, b, c}) sums[v] = sums[v] + t;
    });
  }
  for (int32_t v = 0; v < count; ++v) {
    const Vector3 n =
        normals && normalStride >= 12 && v < normalCount ? ReadVector3(normals, normalStride, uint32_t(v)) : Vector3();
    const Vector3& s = sums[size_t(v)];
    // The normal's component is removed from the summed tangent before normalising. Example: s (1,
    // 1, 0) against n (0, 1, 0) gives (1, 0, 0). Without a normal, n is zero and s passes through
    // unchanged.
    NormalToSpherical(out[v], NormalisedUnlessTiny(s - n * Dot(s, n)));
  }
}
