/*
 * Computes the skinning rows of one bone palette (three float4 rows per bone) and uploads them to
 * an effect as a vector array. ApplyToEffect builds a SkinningCacheKey from the interface's fields
 * and passes it to FindOrCompute. FindOrCompute searches a process-wide intrusive multiset by
 * skeleton instance, then compares the rest of the key with Matches. On a miss it constructs a
 * node in the render frame heap, inserts it and fills it through Compute. Compute reads the
 * skeleton through the SkinningHooks callbacks and writes its rows into frame-heap memory, so
 * nodes and rows last only until the cache is cleared and that heap is reset.
 */
#include "render/device/Z7EffectSkinningInterface.h"

#include "core/LinearHeap.h"
#include "core/Matrix4.h"
#include "render/device/RenderResources.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectParameterRegistry.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Key extractor for the set: nodes are ordered and looked up by the skeleton instance pointer
// alone, and every other key field is compared afterwards by Matches.
struct InstanceOf {
  using type = SkeletonInstance*;
  type operator()(const SkinningCacheNode& node) const { return node.mKey.mpSkeletonInstance; }
};

// Ordered by skeleton instance; equal instances keep their insertion order
// (a multiset inserts after its equal keys).
using CacheSet = boost::intrusive::multiset<SkinningCacheNode, boost::intrusive::key_of_value<InstanceOf>,
                                            boost::intrusive::constant_time_size<false>>;

// A function-local static, built on first use; being intrusive, the set links nodes it does not
// own, so clearing it only unlinks them.
CacheSet& SkinningCache() {
  static CacheSet sCache;
  return sCache;
}

float DistanceSquared(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Exact component comparison: the same floats match, but q and -q, which describe the same
// rotation, do not, and neither do values that differ only by rounding.
bool SameRotation(const Quaternion& a, const Quaternion& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Scale and translation match when their squared distance is below 1e-8, that is a distance below
// 1e-4: a translation offset of 0.00005 gives 2.5e-9 and matches, one of 0.0002 gives 4e-8 and
// does not.
bool Matches(const SkinningCacheKey& a, const SkinningCacheKey& b) {
  return a.mpMesh == b.mpMesh && a.mBonePaletteIndex == b.mBonePaletteIndex &&
         DistanceSquared(a.mScale, b.mScale) < 1e-8f && SameRotation(a.mRotation, b.mRotation) &&
         DistanceSquared(a.mTranslation, b.mTranslation) < 1e-8f;
}

// The first three columns of m, one row each.
void WriteRows(const Matrix4& m, float* rows) {
  // Row c takes m[0][c] to m[3][c], so each bone gets 12 floats; the fourth column of m is never
  // written.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) rows[c * 4 + r] = m.m[r][c];
}

// Indices 0, 5 and 10 are the diagonal of the three rows of four, so the bone becomes a pure scale
// with a zero fourth column.
void WriteScaleRows(const Vector3& scale, float* rows) {
  std::memset(rows, 0, 12 * sizeof(float));
  rows[0] = scale.x;
  rows[5] = scale.y;
  rows[10] = scale.z;
}

// Zero bones still allocates one float, so a non-null result always means success; the memory
// belongs to the frame heap and is never freed on its own.
float* AllocRows(int32_t bones) {
  const size_t bytes = size_t(bones) * 12 * sizeof(float);
  auto* rows = static_cast<float*>(RenderFrameHeap().Alloc(bytes ? bytes : sizeof(float), alignof(float)));
  if (rows && bytes) std::memset(rows, 0, bytes);
  return rows;
}

} // namespace

SkinningHooks& SkinningHooks::Get() {
  static SkinningHooks sHooks;
  return sHooks;
}

// The node is reset first, so a failed allocation leaves zero bones and null rows, which
// ApplyToEffect treats as nothing to upload.
void SkinningMatrixCache::Compute(SkinningCacheNode& node) {
  const SkinningCacheKey& key = node.mKey;
  node.mBoneCount = 0;
  node.mpRows = nullptr;
  const int32_t maxBones = GetMaxBonesPerPalette();
  // Without a skeleton instance, every slot of a full-size palette gets the plain scale rows, and
  // the local transform is not applied.
  if (!key.mpSkeletonInstance) {
    float* rows = AllocRows(maxBones);
    if (!rows) return;
    for (int32_t i = 0; i < maxBones; ++i) WriteScaleRows(key.mScale, rows + 12 * i);
    node.mpRows = rows;
    node.mBoneCount = maxBones;
    return;
  }
  const SkinningHooks& hooks = SkinningHooks::Get();
  SkeletonRenderView view;
  // A missing hook or a false answer leaves a default view with zero entries and no skeleton, so
  // every joint fails the range check below and takes the fallback rows.
  if (!hooks.mSkeletonView || !hooks.mSkeletonView(key.mpSkeletonInstance, view)) view = SkeletonRenderView();
  if (key.mpMesh && view.mpSkeleton) key.mpMesh->SetupBonePalettes(*view.mpSkeleton);
  // A palette the mesh lacks draws nothing; a palette longer than the
  // shader's array is cut to it (the rows would run past its registers).
  const int32_t entries = key.mpMesh ? key.mpMesh->GetBonePaletteEntryCount(key.mBonePaletteIndex) : -1;
  // A missing palette or a null mesh gives -1, which clamps to 0; with zero bones the loop never
  // runs, so a mesh-less key never dereferences the mesh.
  const int32_t n = std::clamp(entries, 0, maxBones);
  float* rows = AllocRows(n);
  if (!rows) return;
  node.mpRows = rows;
  node.mBoneCount = n;

  // Identity means an exactly unit quaternion and a translation within 1e-4 of zero; in that case
  // the local multiply is skipped.
  const bool identityLocal = SameRotation(key.mRotation, Quaternion(0.0f, 0.0f, 0.0f, 1.0f)) &&
                             DistanceSquared(key.mTranslation, Vector3()) < 1e-8f;
  Matrix4 local;
  local.SetRotationTranslation(key.mRotation, key.mTranslation);
  // Joints are expressed relative to the agent root: the conjugate of the root rotation brings
  // each world transform into root space.
  const Quaternion inverseRoot = view.mRoot.mRot.Conjugate();
  for (int32_t i = 0; i < n; ++i) {
    float* out = rows + 12 * i;
    const int32_t joint = key.mpMesh->GetBonePaletteJoint(key.mBonePaletteIndex, i);
    Transform world, bind;
    // The hook is asked only for a resolved joint (at least 0) that lies below the view's entry
    // count.
    const bool valid = joint >= 0 && joint < view.mEntryCount && hooks.mSkeletonJoint &&
                       hooks.mSkeletonJoint(key.mpSkeletonInstance, joint, world, bind);
    if (!valid) {
      if (identityLocal) WriteScaleRows(key.mScale, out);
      else WriteRows(local, out);
      continue;
    }
    // The joint's rotation and position relative to the root.
    const Quaternion relative = inverseRoot * world.mRot;
    const Vector3 relativePos = inverseRoot.Rotate(world.mTrans - view.mRoot.mTrans);
    // The inverse of the bind transform: the conjugate rotation and the negated position rotated
    // by it.
    const Quaternion inverseBind = bind.mRot.Conjugate();
    const Vector3 inverseBindPos = inverseBind.Rotate(-bind.mTrans);
    Matrix4 bone;
    // Bone = relative times inverse bind: rotation relative*inverseBind, translation the inverse
    // bind position turned by relative plus relativePos, with the key's scale composed in.
    bone.Compose(key.mScale, relative * inverseBind, relative.Rotate(inverseBindPos) + relativePos);
    // A non-identity local transform multiplies on the left of the bone matrix.
    if (identityLocal) WriteRows(bone, out);
    else WriteRows(local * bone, out);
  }
}

// Only nodes of the same skeleton instance are scanned. A miss is inserted before its rows are
// computed, so a node whose allocation failed stays in the set with zero bones, and the same key
// returns it without a retry until Clear.
const SkinningCacheNode* SkinningMatrixCache::FindOrCompute(const SkinningCacheKey& key) {
  CacheSet& cache = SkinningCache();
  auto range = cache.equal_range(key.mpSkeletonInstance);
  for (auto it = range.first; it != range.second; ++it)
    if (Matches(it->mKey, key)) return &*it;
  // Construct gives null when the frame heap is exhausted; nothing is inserted then.
  auto* node = RenderFrameHeap().Construct<SkinningCacheNode>();
  if (!node) return nullptr;
  node->mKey = key;
  cache.insert(*node);
  Compute(*node);
  return node;
}

void SkinningMatrixCache::Clear() { SkinningCache().clear(); }

bool SkinningMatrixCache::IsEmpty() { return SkinningCache().empty(); }

// The nodes are in the frame heap: the cache is emptied before that heap is
// reset, and at the effect system's and the engine's shutdown.
void ClearSkinningMatrixCache() { SkinningMatrixCache::Clear(); }

// Stores the fields only; mStateHash changes only through ComputeStateHash.
void Z7EffectSkinningInterface::Set(SkeletonInstance* instance, SkinningPaletteSource* mesh, int32_t palette,
                                    const Vector3& scale, const Transform& local) {
  mpSkeletonInstance = instance;
  mpMesh = mesh;
  mBonePaletteIndex = palette;
  mScale = scale;
  mLocalTransform = local;
}

// Hashes the fields that make up the cache key, in key order: instance and mesh pointers, palette,
// scale, rotation x, y, z, w, then translation.
void Z7EffectSkinningInterface::ComputeStateHash() {
  uint32_t h = FnvHash::Begin();
  FnvHash::AddPointer(h, mpSkeletonInstance);
  FnvHash::AddPointer(h, mpMesh);
  FnvHash::AddWord(h, uint32_t(mBonePaletteIndex));
  FnvHash::AddVector3(h, mScale.x, mScale.y, mScale.z);
  const Quaternion& q = mLocalTransform.mRot;
  const float rotation[4] = {q.x, q.y, q.z, q.w};
  FnvHash::AddFloats(h, rotation, 4);
  const Vector3& t = mLocalTransform.mTrans;
  FnvHash::AddVector3(h, t.x, t.y, t.z);
  mStateHash = h;
}

// The parameter set and the previous interface are not read. Each call goes through the cache, so
// draws of the same key in one frame share one computation.
void Z7EffectSkinningInterface::ApplyToEffect(Z7Effect& effect, const Z7EffectParameters&,
                                              const Z7EffectParameterInterface*) const {
  SkinningCacheKey key;
  key.mpSkeletonInstance = mpSkeletonInstance;
  key.mpMesh = mpMesh;
  key.mBonePaletteIndex = mBonePaletteIndex;
  key.mScale = mScale;
  key.mRotation = mLocalTransform.mRot;
  key.mTranslation = mLocalTransform.mTrans;
  const SkinningCacheNode* node = SkinningMatrixCache::FindOrCompute(key);
  // Three registers per bone: 40 bones upload 120 float4 vectors.
  if (node && node->mBoneCount > 0)
    effect.SetVectorArray(Z7EffectParameterRegistry::kSkinningMatrices, 3 * node->mBoneCount, node->mpRows);
}
