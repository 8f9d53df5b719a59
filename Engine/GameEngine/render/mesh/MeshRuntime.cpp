// The mesh runtime: what a loaded mesh is given after its data (effects per
// triangle set, the property set, resolved bone palettes), the memory it
// reports, and the queries and small edits of the render objects, the
// skinning rows and the mesh script functions. Main thread only.
#include "core/Color.h"
#include "meta/MetaOperation.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectParameterRegistry.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------- effects

namespace {

// A texture counts when it is loaded, when its record says it is or was
// there, or when the resource exists (never asked again once it failed).
bool TextureExists(const Handle<Z7Texture>& handle) {
  // Without a record there is nothing to ask, so the texture counts as absent.
  HandleObjectInfo* info = handle.GetHandleObjectInfo();
  if (!info) return false;
  // A live, loaded object answers at once, before the record's flag bits are tested.
  if (info->GetObject() && info->IsLoaded()) return true;
  constexpr uint32_t kPresent =
      HandleObjectInfo::kLoaded | HandleObjectInfo::kUnloaded | HandleObjectInfo::kExists | 0x80000u;
  // Any one of these bits is enough; the resource lookup below runs only when none is set.
  if (info->mFlags & kPresent) return true;
  return !info->IsFailed() && info->ExistsResource();
}

} // namespace

// Builds a feature mask from the set's textures and settings and picks a main effect type from its
// toon and UV modes. It then fills the set's effect slots, each with the same mask: slots 3, 7, 8,
// 14, 16 and 18 share the main effect, slots 0 and 13 the pre-Z effect, and the rest get their own
// type. Slot 1 is written only under subsurface scattering at quality index 0; otherwise it keeps
// the handle it held.
void D3DMesh::SetupTriangleSetEffects(TriangleSet& t) {
  // The env map needs a non-empty handle with a resolved object, a stricter test than
  // TextureExists applies to the other maps.
  const bool env = !t.mhEnvMap.IsEmpty() && t.mhEnvMap.GetObject() != nullptr;
  const bool reflective = t.mfReflectivity > 0.01f;
  const bool bump = TextureExists(t.mhBumpMap);
  const bool lightmap = TextureExists(t.mhLightMap);
  const bool specularMap = TextureExists(t.mhSpecularColorMap);
  const bool detail = TextureExists(t.mhDetailMap);
  const bool detailBump = TextureExists(t.mhDetailBumpMap);
  // A toon ramp texture turns toon rendering on, and the flag is written back to the set, so once
  // true it stays true on later calls.
  const bool toon = TextureExists(t.mhToonLightQuantized) || t.mbToonRendering;
  t.mbToonRendering = toon;
  // For example, radius 0.5 with a bump map but also a lightmap gives false, which keeps bit 0x20
  // off, keeps 0x80 possible and leaves slot 1 untouched.
  const bool sss = t.mSubsurfaceScateringRadius > 1e-6f && bump && !lightmap;

  int32_t mainType = eEffect_NormalMap3Lights;
  // Toon takes precedence over camera-space UV generation; the env NPR variant needs both the
  // texture-driven shade count and env lighting.
  if (toon)
    mainType = t.mToonNumShades == TriangleSet::kNumToonShadesUseTexture && t.mToonEnvLighting ? eEffect_NPRenderingEnv
                                                                                               : eEffect_NPRendering;
  else if (t.mUVGenMode == TriangleSet::eUVGENPositionCameraSpace) mainType = eEffect_FXScreenSpaceUV;

  // Each bit comes from one test below; e.g. a deformable, non-rigid mesh with a bump map and a
  // lightmap gets 0x1 | 0x2 | 0x8 = 0xB.
  uint32_t f = 0;
  if (lightmap) f |= 0x8;
  // A deformable mesh whose flags carry the rigid skinning bit does not get bit 0x1.
  if (mbDeformable && !(mFlags.mFlags & kRigidSkinningBit)) f |= 0x1;
  if (bump) f |= 0x2;
  if (env && reflective) f |= 0x10;
  if (sss) f |= 0x20;
  if (detail) {
    f |= 0x40;
    // Bit 0x80 needs a detail map, a detail bump map, a bump map and no subsurface scattering.
    if (detailBump && bump && !sss) f |= 0x80;
  }
  if (t.mToonOutlineSize > 0.0f) f |= 0x100;
  // Bit 0x4 needs reflectivity above 0.01 and a specular colour map, but not the env map that bit
  // 0x10 also requires.
  if (reflective && specularMap) f |= 0x4;

  const Handle<Z7EffectBinary> main = Z7EffectManager::GetEffect(mainType, f);
  // Alpha modes 2, 3 and 4 take the alpha-tested pre-Z pass, while the glow slot below tells apart
  // only modes 1 and 3.
  const bool alphaTested = t.mAlphaMode == 2 || t.mAlphaMode == 3 || t.mAlphaMode == 4;
  const Handle<Z7EffectBinary> preZ =
      Z7EffectManager::GetEffect(alphaTested ? eEffect_ScenePreZAlphaTest : eEffect_ScenePreZ, f);
  // The mask is stored on the set next to the effects it selected.
  t.mEffectFeatures = f;
  auto set = [&](int slot, int32_t effect) { t.mhEffects[slot] = Z7EffectManager::GetEffect(effect, f); };
  t.mhEffects[3] = main;
  t.mhEffects[14] = main;
  t.mhEffects[0] = preZ;
  t.mhEffects[13] = preZ;
  set(20, eEffect_SceneNormal);
  set(21, eEffect_SceneDepth);
  set(23, eEffect_SceneFlatColor);
  set(22, eEffect_SceneDepthVisibility);
  set(24, eEffect_SceneEnvLighting);
  set(25, eEffect_SceneFlatColorNoAlpha);
  set(26, eEffect_SceneFlatColorClearAlpha);
  set(19, eEffect_Scene2DShadow);
  set(10, eEffect_SceneShadowMap);
  set(11, eEffect_SceneShadowBuffer);
  set(15, eEffect_SceneShadowBufferAlpha);
  set(12, eEffect_SceneShadowBufferHQ);
  set(9, eEffect_SceneSpotLight);
  set(4, eEffect_SceneVelocity);
  set(5, eEffect_SceneVelocityAlpha);
  t.mhEffects[8] = main;
  t.mhEffects[16] = main;
  t.mhEffects[18] = main;
  set(17, t.mAlphaMode == 1   ? eEffect_SceneGlowAlphaBlend
          : t.mAlphaMode == 3 ? eEffect_SceneGlowAlphaTest
                              : eEffect_SceneGlow);
  // mEffectQualityIndex is updated by RefreshEffects before it calls here, so this test sees the
  // new quality.
  if (sss && mEffectQualityIndex == 0) set(1, eEffect_DynamicLightMap);
  set(6, eEffect_SceneSortedAlpha);
  t.mhEffects[7] = main;
}

// Rebuilds the effects of every triangle set, but only when the manager's quality index differs
// from the stored one; a repeated call at the same quality does nothing.
void D3DMesh::RefreshEffects() {
  const int32_t quality = Z7EffectManager::GetCurQualityIndex();
  if (quality == mEffectQualityIndex) return;
  mEffectQualityIndex = quality;
  for (int32_t i = 0; i < mTriangleSets.mSize; ++i) SetupTriangleSetEffects(mTriangleSets[i]);
}

// ---------------------------------------------------------------- properties

namespace {

// The prefix is taken by value, so the caller's symbol is unchanged; e.g. prefix "Mesh rock" and
// label "Visible" give "Mesh rock - Visible".
Symbol KeyOf(Symbol prefix, const char* label) {
  prefix.Concat(" - ");
  prefix.Concat(label);
  return prefix;
}

// Finds the key or creates it, then writes the value into the holder set that the lookup reports;
// if no key info comes back, nothing is written.
void SetKey(PropertySet& set, const Symbol& key, const void* value, MetaClassDescription* type) {
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  set.GetKeyInfo(key, &info, &holder, PropertySet::kFindOrCreate);
  if (info) info->SetValue(holder, value, type);
}

void SetFloat(PropertySet& set, const Symbol& key, float value) {
  SetKey(set, key, &value, GetMetaClassDescription<float>());
}

} // namespace

Symbol D3DMesh::GetPropertyKey(const char* label) const { return KeyOf(mPropertyKeyPrefix, label); }

Symbol D3DMesh::Texture::GetPropertyKey(const char* label) const { return KeyOf(mNameSymbol, label); }

// Adds default keys for one texture, chosen by the kind its list passes. Every kind gets an empty
// Texture handle. Kinds 0 and 4 get the UV transform floats, kinds 2 and 5 a bump scale, and kind
// 0 alone the alpha, glow, light and visibility defaults.
void D3DMesh::Texture::AddProperties(int kind, PropertySet& set) const {
  const Handle<Z7Texture> empty;
  SetKey(set, GetPropertyKey("Texture"), &empty, GetMetaClassDescription<Handle<Z7Texture>>());
  if (kind == 0 || kind == 4) {
    static constexpr struct {
      const char* mLabel;
      float mValue;
    } kTransform[] = {{"Alpha", 1.0f},           {"Move U", 0.0f},         {"Move V", 0.0f},
                      {"Scale U", 1.0f},         {"Scale V", 1.0f},        {"Scale Origin U", 0.0f},
                      {"Scale Origin V", 0.0f},  {"Shear U", 0.0f},        {"Shear V", 0.0f},
                      {"Shear Origin U", 0.0f},  {"Shear Origin V", 0.0f}, {"Rotate Origin U", 0.0f},
                      {"Rotate Origin V", 0.0f}, {"Rotate", 0.0f}};
    for (const auto& k : kTransform) SetFloat(set, GetPropertyKey(k.mLabel), k.mValue);
  }
  if (kind == 2 || kind == 5) SetFloat(set, GetPropertyKey("Bump Scale"), 1.0f);
  if (kind == 0) {
    const BlendMode mode{{}, -1};
    SetKey(set, GetPropertyKey("Alpha Mode"), &mode, GetMetaClassDescription<BlendMode>());
    SetFloat(set, GetPropertyKey("Alpha Ref"), -1.0f);
    SetFloat(set, GetPropertyKey("Glow Intensity"), -1.0f);
    SetFloat(set, GetPropertyKey("Light Intensity"), 1.0f);
    SetFloat(set, GetPropertyKey("Light Intensity Diffuse"), 1.0f);
    SetFloat(set, GetPropertyKey("Light Intensity Specular"), 1.0f);
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    SetKey(set, GetPropertyKey("Light Color Diffuse"), &white, GetMetaClassDescription<Color>());
    const bool visible = true;
    SetKey(set, GetPropertyKey("Visible"), &visible, GetMetaClassDescription<bool>());
  }
}

// Sets the key prefix to "Mesh " plus the name without its extension, then reuses the cached,
// loaded property set named after the full mesh name or makes a new one filled with defaults. E.g.
// "rock.ext" gives the prefix "Mesh rock" and the set name "\"rock.ext\" Mesh Properties".
void D3DMesh::SetupProperties() {
  String stem = mName;
  stem.RemoveExtension();
  // The prefix is built before the cache check, so GetPropertyKey works even when there is no
  // cache.
  mPropertyKeyPrefix = Symbol("Mesh ");
  mPropertyKeyPrefix.Concat(stem.c_str());

  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return;
  const String name = String("\"") + mName + "\" Mesh Properties";
  HandleObjectInfo* found = cache->FindCachedObject(name);
  mhMeshProperties.SetObject(found);
  // A record with neither an object nor an object name is passed over; otherwise the pointer is
  // requested before the loaded test decides on reuse.
  if (found && (found->GetObject() || !found->GetObjectName().empty())) {
    mhMeshProperties.GetHandleObjectPointer();
    // A mesh loaded again keeps the keys and values of its set.
    if (mhMeshProperties.IsLoaded()) return;
  }
  // The new set is added under the same name and replaces the handle's earlier record.
  auto* set = new PropertySet();
  HandleObjectInfo* info = cache->AddCachedObject(name, set);
  mhMeshProperties.SetObject(info);
  // Marking the record loaded lets a later SetupProperties of a mesh with this name take the reuse
  // path above.
  info->mFlags |= HandleObjectInfo::kLoaded;
  set->SetHandleObjectInfo(info);
  set->mPropertyFlags.mFlags |= PropertySet::kPropTransient;

  const bool visible = true;
  SetKey(*set, GetPropertyKey("Visible"), &visible, GetMetaClassDescription<bool>());
  // Each texture list is paired with the kind that AddProperties switches on; the lightmap list is
  // not among them, so lightmaps get no keys.
  const struct {
    DCArray<Texture>* mpList;
    int mKind;
  } lists[] = {{&mDiffuseTextures, 0},    {&mDetailTextures, 4},   {&mBumpmapTextures, 2}, {&mEnvironmentTextures, 3},
               {&mDetailBumpTextures, 5}, {&mSpecularTextures, 6}, {&mSSSTextures, 7}};
  for (const auto& list : lists)
    for (int32_t i = 0; i < list.mpList->mSize; ++i) (*list.mpList)[i].AddProperties(list.mKind, *set);
}

// ---------------------------------------------------------------- bone palettes

int32_t D3DMesh::GetBonePaletteEntryCount(int32_t palette) const {
  // -1 marks a palette index out of range, which is distinct from the 0 of an empty palette.
  if (palette < 0 || palette >= mBonePalettes.mSize) return -1;
  return mBonePalettes[palette].mSize;
}

// Returns -1 for a bad palette, a bad entry, or an entry whose bone name was not found in the
// skeleton.
int32_t D3DMesh::GetBonePaletteJoint(int32_t palette, int32_t entry) const {
  if (palette < 0 || palette >= mBonePalettes.mSize) return -1;
  const DCArray<PaletteEntry>& entries = mBonePalettes[palette];
  return entry >= 0 && entry < entries.mSize ? entries[entry].mSkeletonIndex : -1;
}

// Maps each palette entry's bone name to its position in the joint names that the skinning hook
// returns, once per mesh. With no skeleton, no hook or a failing hook, it returns before setting
// the done flag, so a later call tries again.
void D3DMesh::SetupBonePalettes(const Handle<Skeleton>& skeleton) {
  if (mbBonePalettesSetUp) return;
  const auto& names = SkinningHooks::Get().mSkeletonJointNames;
  std::vector<Symbol> joints;
  if (skeleton.IsEmpty() || !names || !names(skeleton, joints)) return;
  for (int32_t p = 0; p < mBonePalettes.mSize; ++p) {
    DCArray<PaletteEntry>& palette = mBonePalettes[p];
    for (int32_t e = 0; e < palette.mSize; ++e) {
      // This is a linear search, so a repeated name resolves to its first match; e.g. joints
      // {root, hip, knee} and bone "hip" give 1.
      const auto it = std::find(joints.begin(), joints.end(), palette[e].mBoneName);
      palette[e].mSkeletonIndex = it == joints.end() ? -1 : int32_t(it - joints.begin());
    }
  }
  if (mFlags.mFlags & kRigidSkinningBit) {
    // The rigid sets' matrix index becomes the joint itself; an index
    // outside the palettes has no joint.
    for (int32_t i = 0; i < mTriangleSets.mSize; ++i) {
      TriangleSet& set = mTriangleSets[i];
      set.mBoneMatrixIndex = GetBonePaletteJoint(set.mBonePaletteIndex, set.mBoneMatrixIndex);
    }
  }
  // The flag is set only after the rigid remap, which overwrites the matrix indices, so that remap
  // runs once per mesh.
  mbBonePalettesSetUp = true;
}

// ---------------------------------------------------------------- buffers and vertex alpha

Z7VertexBuffer* D3DMesh::GetVertexBufferForAttribute(int slot) const {
  // An out-of-range slot gives null; slot 6 and slots with no case have no own stream, so only the
  // combined buffers can answer for them.
  if (slot < 0 || slot >= Z7VertexBuffer::kSlotCount) return nullptr;
  Z7VertexBuffer* stream = nullptr;
  switch (slot) {
    case 0: stream = mpPositionBuffer; break;
    case 1: stream = mpTexCoordBuffer0; break;
    case 2: stream = mpNormalBuffer; break;
    case 3: stream = mpBlendWeightBuffer; break;
    case 4: stream = mpBlendIndexBuffer; break;
    case 5: stream = mpVertexAlphaBuffer; break;
    case 7: stream = mpTangentBuffer; break;
    case 8: stream = mpSmoothNormalBuffer; break;
    case 9: stream = mpTexCoordBuffer1; break;
    case 10: stream = mpTexCoordBuffer2; break;
    default: break;
  }
  // The combined buffers are tried first and the per-attribute stream last; the first buffer whose
  // component at this slot has a type wins.
  for (Z7VertexBuffer* b : {mpCombinedBuffer0, mpCombinedBuffer1, stream})
    if (b && b->mVertexComponents[slot].mType != eVTypeNone) return b;
  return nullptr;
}

namespace {

// The float at byte at of a vertex (callers have checked the stride).
float ReadFloat(const Z7VertexBuffer& b, int32_t vertex, int32_t at = 0) {
  float value;
  // memcpy reads the float without requiring the vertex address to be aligned for a float.
  std::memcpy(&value, static_cast<const uint8_t*>(b.GetLockedData()) + size_t(vertex) * size_t(b.mVertSize) + at, 4);
  return value;
}

// A vertex's alpha is the first float of its vertex. An alpha stream read
// from a file keeps the stride its record states, which may be wider than
// the float: the rest of the vertex is left as it is (copying a whole
// vertex from the one float would read past it).
void WriteAlpha(Z7VertexBuffer& b, int32_t vertex, float alpha) {
  std::memcpy(static_cast<uint8_t*>(b.GetLockedData()) + size_t(vertex) * size_t(b.mVertSize), &alpha, 4);
}

} // namespace

// Replaces any alpha stream with a new one that holds alpha 1.0 per vertex. The support flag is
// set first, and a failed create or lock, or a zero count, returns before the fill.
void D3DMesh::CreateVertexAlphaBuffer() {
  mbVertexAlphaSupport = true;
  delete mpVertexAlphaBuffer;
  mpVertexAlphaBuffer = new Z7VertexBuffer();
  const int32_t count = GetVertexCount();
  if (!mpVertexAlphaBuffer->Create(count, 4, 6, 0) || count <= 0 || !mpVertexAlphaBuffer->Lock(false)) return;
  for (int32_t i = 0; i < count; ++i) WriteAlpha(*mpVertexAlphaBuffer, i, 1.0f);
  mpVertexAlphaBuffer->Unlock();
}

// Creates the alpha stream on first use, so a mesh that has none yet averages 1.0; e.g. three
// vertices with alphas 1, 0.5 and 0 give 0.5.
float D3DMesh::GetAverageVertexAlpha() {
  if (!mpVertexAlphaBuffer) CreateVertexAlphaBuffer();
  // A mesh without vertices has no average; it answers 0.
  const int32_t count = std::min(GetVertexCount(), mpVertexAlphaBuffer->mNumVerts);
  // A stride under 4 bytes or a failed lock also answers 0.
  if (count <= 0 || mpVertexAlphaBuffer->mVertSize < 4 || !mpVertexAlphaBuffer->Lock(true)) return 0.0f;
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) sum += ReadFloat(*mpVertexAlphaBuffer, i);
  mpVertexAlphaBuffer->Unlock();
  return sum / float(GetVertexCount());
}

// Adds amount times the squared falloff to each vertex strictly inside the sphere, clamping to
// 0..1, so a negative amount fades out. E.g. radius 2 and distance 1 give a falloff of 0.5, so
// amount × 0.25 is added. Without an alpha stream it does nothing; it does not create one.
void D3DMesh::FadeVertexAlphaInSphere(const Vector3& center, float radius, float amount) {
  Z7VertexBuffer* positions = mpPositionBuffer;
  Z7VertexBuffer* alpha = mpVertexAlphaBuffer;
  if (!positions || !alpha || positions->mVertSize < 12 || alpha->mVertSize < 4) return;
  const int32_t count = std::min({GetVertexCount(), positions->mNumVerts, alpha->mNumVerts});
  if (!positions->Lock(true)) return;
  // Positions are locked first and unlocked again if the alpha lock fails, so no buffer stays
  // locked on that return.
  if (!alpha->Lock(false)) {
    positions->Unlock();
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const Vector3 p(ReadFloat(*positions, i), ReadFloat(*positions, i, 4), ReadFloat(*positions, i, 8));
    const Vector3 d = center - p;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The negated compare also skips NaN distances and any radius of zero or less, so the division
    // below never sees a zero radius.
    if (!(distance < radius)) continue;
    const float falloff = 1.0f - distance / radius;
    const float a = std::clamp(ReadFloat(*alpha, i) + amount * (falloff * falloff), 0.0f, 1.0f);
    WriteAlpha(*alpha, i, a);
  }
  alpha->Unlock();
  positions->Unlock();
}

// ---------------------------------------------------------------- meta operations

// Set handle (0): the memory the mesh holds, reported to its record when
// any of it is video memory.
int MeshSetHandleOperation(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* mesh = static_cast<D3DMesh*>(object);
  auto* info = static_cast<HandleObjectInfo*>(userData);
  // The heap total counts the mesh object, its triangle sets and vertex animations, plus each
  // buffer object below; a negative size reported by a buffer counts as 0.
  uint64_t heap = sizeof(D3DMesh) + uint64_t(mesh->mTriangleSets.mSize) * sizeof(D3DMesh::TriangleSet) +
                  uint64_t(mesh->mVertexAnimations.mSize) * sizeof(D3DMesh::VertexAnimation);
  uint64_t video = 0;
  if (mesh->mpIndexBuffer) {
    heap += sizeof(Z7IndexBuffer);
    video += uint64_t(std::max(0, mesh->mpIndexBuffer->GetVideoMemorySize()));
  }
  // Only vertex buffer slots 1 through 13 are counted.
  for (int i = 1; i < 14; ++i) {
    Z7VertexBuffer* b = *mesh->VertexBufferSlot(i);
    if (!b) continue;
    heap += sizeof(Z7VertexBuffer);
    // The second combined buffer is kept in system memory.
    if (b == mesh->mpCombinedBuffer1) heap += uint64_t(std::max(0, b->mNumVerts)) * uint64_t(std::max(0, b->mVertSize));
    else video += uint64_t(std::max(0, b->GetVideoMemorySize()));
  }
  // Sizes reach the record only when some video memory was found and a record was passed;
  // otherwise nothing is reported.
  if (video != 0 && info) {
    info->SetVramSizeKB(video);
    info->SetHeapSizeKB(heap);
  }
  return eMetaOpDone;
}

// Operation 54: the float reaches every effect and texture record through
// the handles' own operation, which keeps nothing in this engine.
int MeshVisitResourcesOperation(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* mesh = static_cast<D3DMesh*>(object);
  // Each non-empty handle gets operation 54 with this operation's userData, so every effect slot
  // of every triangle set and each texture name in the eight lists is visited. The lightmap list
  // is among those eight.
  auto visit = [userData](HandleBase& handle) {
    if (!handle.IsEmpty()) handle_meta::Operation54(&handle, nullptr, nullptr, userData);
  };
  for (int32_t i = 0; i < mesh->mTriangleSets.mSize; ++i)
    for (Handle<Z7EffectBinary>& effect : mesh->mTriangleSets[i].mhEffects) visit(effect);
  for (DCArray<D3DMesh::Texture>* list :
       {&mesh->mDiffuseTextures, &mesh->mBumpmapTextures, &mesh->mEnvironmentTextures, &mesh->mLightmapTextures,
        &mesh->mSpecularTextures, &mesh->mSSSTextures, &mesh->mDetailTextures, &mesh->mDetailBumpTextures})
    for (int32_t i = 0; i < list->mSize; ++i) visit((*list)[i].mName);
  return eMetaOpDone;
}
