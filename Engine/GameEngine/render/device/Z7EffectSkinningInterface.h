#pragma once
// Slot 1 of a draw's shader inputs: the bone rows of one bone palette of a
// skinned triangle set ("sSkinningMatrices", three float4 rows per bone).
// Several triangle sets and passes draw the same palette of the same
// skeleton in one frame, so the rows are computed once per frame and key in
// the program's skinning-matrix cache, whose nodes and rows live in the
// render frame heap; ClearSkinningMatrixCache empties it before that heap is
// reset. Main thread only.
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "render/device/Z7EffectParameterInterface.h"
#include "resource/Handle.h"

#include <boost/intrusive/set.hpp>
#include <cstdint>
#include <functional>
#include <vector>

class Skeleton;
class SkeletonInstance;
class Symbol;

// What the skinning rows need of a mesh (D3DMesh implements it; the device
// does not see the mesh type).
class SkinningPaletteSource {
public:
  // The entries of a bone palette; -1 for a palette the mesh does not have.
  virtual int32_t GetBonePaletteEntryCount(int32_t palette) const = 0;
  // An entry's joint index in the bound skeleton (-1 when unresolved).
  virtual int32_t GetBonePaletteJoint(int32_t palette, int32_t entry) const = 0;
  // Resolves the palettes' bone names against the skeleton, once per mesh.
  virtual void SetupBonePalettes(const Handle<Skeleton>& skeleton) = 0;

protected:
  ~SkinningPaletteSource() = default;
};

// A skeleton instance as the skinning rows read it (SkinningHooks
// mSkeletonView, filled by the animation layer): the agent root's world
// transform and the pose brought up to date, the skeleton's entry count (0
// when it cannot load) and its handle.
struct SkeletonRenderView {
  Transform mRoot;
  int32_t mEntryCount = 0;
  const Handle<Skeleton>* mpSkeleton = nullptr;
};

// What the skinning rows need of the skeletons above the device, filled by
// the animation layer at start-up (InstallSkeletonRenderHooks, animation/SkeletonRenderView.cpp).
// An empty member answers false: no skeleton view, every joint takes the
// fallback rows, no palette resolves.
struct SkinningHooks {
  // Brings the agent root's world transform and the pose up to date and
  // gives the skeleton.
  std::function<bool(SkeletonInstance*, SkeletonRenderView&)> mSkeletonView;
  // A joint's world and bind transforms; false for a joint the instance
  // lacks.
  std::function<bool(SkeletonInstance*, int32_t, Transform&, Transform&)> mSkeletonJoint;
  // A skeleton's joint names, loading it; false for an empty or unloadable
  // handle.
  std::function<bool(const HandleBase&, std::vector<Symbol>&)> mSkeletonJointNames;

  static SkinningHooks& Get();
};

// The key of a palette's rows.
struct SkinningCacheKey {
  SkeletonInstance* mpSkeletonInstance = nullptr;
  SkinningPaletteSource* mpMesh = nullptr;
  int32_t mBonePaletteIndex = 0;
  Vector3 mScale;
  Quaternion mRotation;
  Vector3 mTranslation;
};

struct SkinningCacheNode : boost::intrusive::set_base_hook<boost::intrusive::optimize_size<true>,
                                                           boost::intrusive::link_mode<boost::intrusive::normal_link>> {
  float* mpRows = nullptr; // 3 rows of 4 floats per bone
  int32_t mBoneCount = 0;
  SkinningCacheKey mKey;
};

class SkinningMatrixCache {
public:
  // The node of the key, computed on a miss; null only when the frame heap
  // fails.
  static const SkinningCacheNode* FindOrCompute(const SkinningCacheKey& key);
  static void Clear();
  static bool IsEmpty();
  // The rows of a node, computed into it (the miss path, also used by the
  // benchmark's reference loop).
  static void Compute(SkinningCacheNode& node);
};

class Z7EffectSkinningInterface : public Z7EffectParameterInterface {
public:
  void Set(SkeletonInstance* instance, SkinningPaletteSource* mesh, int32_t palette, const Vector3& scale,
           const Transform& local);
  void ComputeStateHash() override;
  void ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& parameters,
                     const Z7EffectParameterInterface* previous) const override;

  SkeletonInstance* mpSkeletonInstance = nullptr;
  SkinningPaletteSource* mpMesh = nullptr;
  int32_t mBonePaletteIndex = 0;
  Transform mLocalTransform;
  Vector3 mScale;
};
