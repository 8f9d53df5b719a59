/*
 * Serves the effect catalogue, a fixed table indexed by effect number that gives each effect's
 * name, its allowed feature and variance bits and its highest quality index. A request's bits are
 * masked by the entry and reduced by dependency rules. The result becomes a binary file name: the
 * effect name, a suffix per feature bit and a quality suffix. Z7EffectManagerFXBImpl resolves that
 * name through the resource handle system. All calls share one function-local EffectSystem, which
 * holds the manager, the quality index chosen by probing effect 0's binaries, the quality level,
 * the after-effect quality and the catalogue hash. Until Initialize succeeds, GetEffect returns
 * empty handles and quality probes fail.
 */
#include "render/device/Z7EffectManager.h"

#include "core/ConsoleHook.h"
#include "render/device/FnvHash.h"
#include "render/device/RenderResources.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectParameterRegistry.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"

namespace {

// The catalogue as initialisation fills it.
constexpr Z7EffectCatalogueEntry kCatalogue[eEffect_Count] = {
    {"NormalMap3Lights", "NormalMap3Lights.fx", 0xff, 0x1f001f, 3},
    {"NPRendering", "NPRendering.fx", 0x101, 0x1f0000, 3},
    {"NPRenderingEnv", "NPRenderingEnv.fx", 0x101, 0x1f0000, 3},
    {"Text", "Text.fx", 0x0, 0x0, 3},
    {"Movie", "Movie.fx", 0x1, 0x0, 3},
    {"SceneGlowAlphaBlend", "SceneGlowAlphaBlend.fx", 0x1, 0x0, 0},
    {"SceneGlowAlphaTest", "SceneGlowAlphaTest.fx", 0x1, 0x0, 0},
    {"SceneGlow", "SceneGlow.fx", 0x1, 0x0, 0},
    {"SceneShadowBuffer", "SceneShadowBuffer.fx", 0x1, 0x18fe0, 0},
    {"SceneSoftShadowBuffer", "SceneSoftShadowBuffer.fx", 0x1, 0x8fe0, 0},
    {"FXScreenSpaceUV", "FX_ScreenSpaceUV.fx", 0x1, 0x0, 3},
    {"SceneShadowMap", "SceneShadowMap.fx", 0x1, 0x0, 0},
    {"SceneSoftShadowMap", "SceneSoftShadowMap.fx", 0x1, 0x0, 0},
    {"SceneSoftShadowMapClear", "SceneSoftShadowMapClear.fx", 0x0, 0x0, 3},
    {"Scene2DShadow", "Scene2DShadow.fx", 0x1, 0x0, 3},
    {"ScenePreZ", "ScenePreZ.fx", 0x1, 0x0, 3},
    {"ScenePreZAlphaTest", "ScenePreZAlphaTest.fx", 0x1, 0x0, 3},
    {"SceneDepthOfField", "SceneDepthOfField.fx", 0x1, 0x0, 0},
    {"Simple", "Simple.fx", 0x0, 0x0, 3},
    {"FX_ShadowMap0Blur", "ScreenSpaceFX\\FullScreenShadowMap0Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap1Blur", "ScreenSpaceFX\\FullScreenShadowMap1Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap2Blur", "ScreenSpaceFX\\FullScreenShadowMap2Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap3Blur", "ScreenSpaceFX\\FullScreenShadowMap3Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap4Blur", "ScreenSpaceFX\\FullScreenShadowMap4Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap5Blur", "ScreenSpaceFX\\FullScreenShadowMap5Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap6Blur", "ScreenSpaceFX\\FullScreenShadowMap6Blur.fx", 0x0, 0x0, 0},
    {"FX_ShadowMap7Blur", "ScreenSpaceFX\\FullScreenShadowMap7Blur.fx", 0x0, 0x0, 0},
    {"FX_2DShadowDiffMask", "ScreenSpaceFX\\FullScreen2DShadowDiffMask.fx", 0x0, 0x0, 3},
    {"FX_2DShadowFinal", "ScreenSpaceFX\\FullScreen2DShadowFinal.fx", 0x0, 0x0, 3},
    {"FX_Glow", "ScreenSpaceFX\\FullScreenGlow.fx", 0x0, 0x0, 0},
    {"FX_DepthOfField", "ScreenSpaceFX\\FullScreenDepthOfField.fx", 0x0, 0x0, 0},
    {"FX_DimSelection", "ScreenSpaceFX\\FullScreenDimSelection.fx", 0x0, 0x0, 3},
    {"FX_GaussianBlurX1", "ScreenSpaceFX\\FullScreenGaussianBlur.fx", 0x0, 0x2000000, 0},
    {"FX_GaussianBlurX2", "ScreenSpaceFX\\FullScreenGaussianBlurX2.fx", 0x0, 0x0, 0},
    {"FX_GaussianBlurX3", "ScreenSpaceFX\\FullScreenGaussianBlurX3.fx", 0x0, 0x0, 0},
    {"FX_GaussianBlurX4", "ScreenSpaceFX\\FullScreenGaussianBlurX4.fx", 0x0, 0x0, 0},
    {"FX_Simple", "ScreenSpaceFX\\FullScreenSimple.fx", 0x0, 0x0, 3},
    {"FX_SimpleAlpha", "ScreenSpaceFX\\FullScreenSimpleAlphaBlend.fx", 0x0, 0x0, 3},
    {"FX_Color", "ScreenSpaceFX\\FullScreenColor.fx", 0x0, 0x0, 3},
    {"FX_Levels", "ScreenSpaceFX\\FullScreenLevels.fx", 0x0, 0x0, 3},
    {"SceneNormal", "SceneNormal.fx", 0x1, 0x0, 3},
    {"SceneDepth", "SceneDepth.fx", 0x1, 0x0, 3},
    {"SceneDepthVisibility", "SceneDepthVisibility.fx", 0x1, 0x0, 3},
    {"SceneFlatColor", "SceneFlatColor.fx", 0x1, 0x0, 3},
    {"SceneEnvLighting", "SceneEnvLighting.fx", 0x1, 0x0, 3},
    {"FX_Outline", "ScreenSpaceFX\\FullScreenOutline.fx", 0x0, 0x7000, 0},
    {"FX_FinalOutline", "ScreenSpaceFX\\FullScreenFinalOutline.fx", 0x0, 0x0, 0},
    {"FX_OutlineBlur", "ScreenSpaceFX\\FullScreenOutlineBlur.fx", 0x0, 0x0, 0},
    {"SceneFlatColorNoAlpha", "SceneFlatColorNoAlpha.fx", 0x1, 0x0, 3},
    {"SceneFlatColorClearAlpha", "SceneFlatColorClearAlpha.fx", 0x1, 0x0, 3},
    {"SceneShadowBufferAlpha", "SceneShadowBufferAlpha.fx", 0x1, 0x18fe0, 0},
    {"DynamicLightMap", "DynamicLightMap.fx", 0x3, 0x10, 0},
    {"SceneShadowBufferHQ", "SceneShadowBufferHQ.fx", 0x1, 0x18fe0, 0},
    {"SceneDepthOfFieldAlphaTest", "SceneDepthOfFieldAlphaTest.fx", 0x1, 0x0, 0},
    {"SceneSpotLight", "SceneSpotLight.fx", 0x1, 0x1e10000, 0},
    {"SceneSortedAlpha", "SceneSortedAlpha.fx", 0x1, 0x0, 3},
    {"FX_SortedAlpha", "ScreenSpaceFX\\FullScreenSortedAlpha.fx", 0x0, 0x0, 3},
    {"FX_Antialias", "ScreenSpaceFX\\FullScreenAntialias.fx", 0x0, 0x0, 0},
    {"FX_EdgeDetect", "ScreenSpaceFX\\FullScreenEdgeDetect.fx", 0x0, 0x0, 0},
    {"FX_EdgeLength", "ScreenSpaceFX\\FullScreenEdgeLength.fx", 0x0, 0x0, 0},
    {"FX_RadialBlur", "ScreenSpaceFX\\FullScreenRadialBlur.fx", 0x0, 0x0, 0},
    {"FX_MotionBlur", "ScreenSpaceFX\\FullScreenMotionBlur.fx", 0x0, 0x0, 0},
    {"SceneVelocity", "SceneVelocity.fx", 0x1, 0x0, 0},
    {"SceneVelocityAlpha", "SceneVelocityAlpha.fx", 0x1, 0x0, 0},
    {"FX_DepthBlur", "ScreenSpaceFX\\FullScreenDepthBlur.fx", 0x0, 0x0, 0},
    {"FX_SSAO", "ScreenSpaceFX\\FullScreenSSAO.fx", 0x0, 0x0, 0},
    {"FX_FXAA", "ScreenSpaceFX\\FullScreenFXAA.fx", 0x0, 0x0, 2},
    {"FX_DownSampleDepth", "ScreenSpaceFX\\FullScreenDownSampleDepth.fx", 0x0, 0x0, 0},
    {"FX_OcclusionUpSample", "ScreenSpaceFX\\FullScreenOcclusionUpSample.fx", 0x0, 0x0, 0},
    {"RenderNormalmapIntoLightmap_Tool", "RenderNormalmapIntoLightmap_Tool.fx", 0x2, 0x0, 0},
    {"DebugMipUsage_Tool", "DebugMipUsage_Tool.fx", 0x1, 0x0, 0},
};

// Pairs one request bit with the name text appended when that bit is set.
struct Suffix {
  uint32_t mBit;
  const char* mText;
};

// Feature suffixes in the order a binary's name carries them.
constexpr Suffix kFeatureSuffixes[] = {{0x1, "_SKN"},  {0x2, "_BMP"},  {0x10, "_ENV"},  {0x4, "_SCM"},  {0x8, "_LGT"},
                                       {0x20, "_SSS"}, {0x40, "_DTL"}, {0x80, "_DBMP"}, {0x100, "_OUT"}};

// Appended in table order, not bit order, so reordering rows renames every binary that carries
// more than one of these bits.
constexpr Suffix kVarianceSuffixes[] = {
    {0x1, "_VNDL"},      {0x2, "_VNSL"},    {0x4, "_VNSH"},      {0x8, "_VNSSH"},     {0x20, "_7SL"},
    {0x40, "_6SL"},      {0x80, "_5SL"},    {0x100, "_4SL"},     {0x200, "_3SL"},     {0x400, "_2SL"},
    {0x800, "_1SL"},     {0x8000, "_LQ"},   {0x200000, "_1SPL"}, {0x400000, "_2SPL"}, {0x800000, "_3SPL"},
    {0x1000000, "_MUL"}, {0x10000, "_FOG"}, {0x20000, "_AFOG"},  {0x40000, "_CC"},    {0x1000, "_HQ"},
    {0x2000, "_MQ"},     {0x4000, "_LQ"},   {0x80000, "_A"},     {0x100000, "_ATST"}, {0x2000000, "_DPT"},
    {0x10, "_AO"}};

// Indexed by quality index: index 0 appends "_Q4" and index 3 appends "_Q1".
constexpr const char* kQualitySuffixes[Z7EffectManager::kQualityCount] = {"_Q4", "_Q3", "_Q2", "_Q1"};
// Same indexing as the quality suffixes: index 0 is the default technique and 3 the low one.
constexpr const char* kTechniqueNames[Z7EffectManager::kQualityCount] = {
    "DefaultTechnique", "DefaultTechnique_Medium", "DefaultTechnique_Medium2", "DefaultTechnique_Low"};

// Returned for out-of-range effect numbers. Its empty name and zero masks make any request for it
// reduce to no bits.
const Z7EffectCatalogueEntry kNoEntry = {"", "", 0, 0, 3};

// The one shared state of the system. The quality index starts at 0 and the level at 9 until
// SetCurQualityLevel runs. The hash stays 0 until Initialize computes it.
struct EffectSystem {
  Z7EffectManagerImpl* mpManager = nullptr;
  int32_t mQualityIndex = 0;
  int32_t mQualityLevel = 9;
  int32_t mAfterEffectQuality = 0;
  uint32_t mCatalogueHash = 0;
};

// Built on first use, so every static call sees the same instance without a separate setup step.
EffectSystem& System() {
  static EffectSystem sSystem;
  return sSystem;
}

bool ValidEffect(int32_t effect) { return effect >= 0 && effect < eEffect_Count; }

// Counts the set bits of word that fall inside bits. For example, word 0x60 with bits 0xFE0 gives
// 2.
int Count(uint32_t word, uint32_t bits) { return __builtin_popcount(word & bits); }

} // namespace

// ------------------------------------------------------------------ life

bool Z7EffectManager::Initialize() {
  // A second call while the manager exists returns true without rebuilding anything.
  EffectSystem& s = System();
  if (s.mpManager) return true;
  // The registry is set up before hashing because the catalogue hash includes the registry's
  // contents.
  Z7EffectParameterRegistry::Initialize();
  s.mCatalogueHash = ComputeCatalogueHash();
  s.mpManager = new Z7EffectManagerFXBImpl;
  // On failure the manager is deleted and the pointer reset, so Exists stays false and a later
  // Initialize tries again from scratch.
  if (!s.mpManager->Initialize()) {
    ConsoleHookPrint(0, "Render", "Failed to initialize Z7EffectManagerImpl\n");
    delete s.mpManager;
    s.mpManager = nullptr;
    return false;
  }
  return true;
}

// Binaries are unloaded from the object cache before the manager is deleted. The skinning matrix
// cache is cleared as well.
void Z7EffectManager::Shutdown() {
  EffectSystem& s = System();
  if (!s.mpManager) return;
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance())
    cache->UnloadAllOfType(GetMetaClassDescription<Z7EffectBinary>());
  ClearSkinningMatrixCache();
  delete s.mpManager;
  s.mpManager = nullptr;
}

bool Z7EffectManager::Exists() { return System().mpManager != nullptr; }

void Z7EffectManager::FrameUpdate() {
  if (Z7EffectManagerImpl* manager = System().mpManager) manager->FrameUpdate();
}

void Z7EffectManager::MarkSamplerCacheStale() { Z7HlslEffect_D3D::MarkSamplerCacheStale(); }

// ------------------------------------------------------------------ catalogue

const Z7EffectCatalogueEntry& Z7EffectManager::GetEntry(int32_t effect) {
  // Invalid numbers map to kNoEntry instead of indexing past the table.
  return ValidEffect(effect) ? kCatalogue[effect] : kNoEntry;
}

const char* Z7EffectManager::GetEffectName(int32_t effect) { return GetEntry(effect).mName; }

// Masks the request by the catalogue entry, then applies fixed dependency rules in order; later
// rules see the bits earlier ones cleared. Example: effect 0 with features 0xDF and variance 0 at
// quality 0. The mask 0xFF keeps all bits. Because 0x1 and 0x8 are both set, 0x8 is dropped,
// giving 0xD7. At quality 3, 0x4 and 0x80 are also cleared, giving 0x53.
void Z7EffectManager::NormalizeFeatures(int32_t effect, int32_t q, uint32_t& features, uint32_t& variance) {
  const Z7EffectCatalogueEntry& entry = GetEntry(effect);
  uint32_t f = features & entry.mFeatureMask, v = variance & entry.mVarianceMask;
  // Variance bit 0x2 excludes feature 0x4.
  if (v & 0x2) f &= ~0x4u;
  // Variance bits 0x1 and 0x2 survive only with their partners 0x4 and 0x8.
  if ((v & 0x1) && !(v & 0x4)) v &= ~0x1u;
  if ((v & 0x2) && !(v & 0x8)) v &= ~0x2u;
  // Feature 0x80 needs both 0x2 and 0x40, and 0x20 needs 0x2.
  if (!(f & 0x2) || !(f & 0x40)) f &= ~0x80u;
  if (!(f & 0x2)) f &= ~0x20u;
  if ((f & 0x1) && (f & 0x8)) f &= ~0x8u;
  // Variance 0x20000 needs 0x10000, and when both are kept 0x80000 is added.
  if (!(v & 0x10000)) v &= ~0x20000u;
  else if (v & 0x20000) v |= 0x80000u;
  // Quality index 3 drops features 0x4 and 0x80 and variance 0x2. It also drops 0x10 when all of
  // 0x02, 0x08, 0x10 and 0x40 are present.
  if (q == 3) {
    f &= ~(0x4u | 0x80u);
    v &= ~0x2u;
    if ((f & 0x5A) == 0x5A) f &= ~0x10u;
  }
  // Variance 0x10 survives only at quality index 0. Every other index clears it and applies its
  // own feature exclusions.
  if (q == 0) {
    if ((v & 0x1) && (v & 0x4) && !(v & 0x10)) f &= ~0x20u;
  } else {
    if ((f & 0x10) && (f & 0x80)) f &= ~0x10u;
    if (v & 0x1) f &= ~0x20u;
    v &= ~0x10u;
  }
  // Feature 0x20 wins over 0x8, 0x10 and 0x80 whatever the quality.
  if (f & 0x20) f &= ~(0x8u | 0x10u | 0x80u);
  features = f;
  variance = v;
}

// Allows at most one bit from each group: the _7SL to _1SL bits (0xFE0), the _1SPL to _3SPL bits
// (0xE00000) and the _HQ, _MQ and 0x4000 _LQ bits (0x7000). For example, 0x60 (_7SL|_6SL) fails.
// The effect, quality and feature arguments are not read.
bool Z7EffectManager::IsValidVariance(int32_t, int32_t, uint32_t, uint32_t variance) {
  return Count(variance, 0xFE0) <= 1 && Count(variance, 0xE00000) <= 1 && Count(variance, 0x7000) <= 1;
}

// True when normalizing with zero variance leaves the features unchanged.
bool Z7EffectManager::IsNormalizedFeatures(int32_t effect, int32_t quality, uint32_t features) {
  uint32_t f = features, v = 0;
  NormalizeFeatures(effect, quality, f, v);
  return f == features && IsValidVariance(effect, quality, features, 0);
}

// The caller's values change only on success. Normalization may still change the features, but a
// request whose variance normalization alters is rejected.
bool Z7EffectManager::NormalizeIfValid(int32_t effect, int32_t quality, uint32_t& features, uint32_t& variance) {
  uint32_t f = features, v = variance;
  NormalizeFeatures(effect, quality, f, v);
  if (v != variance || !IsValidVariance(effect, quality, f, v)) return false;
  features = f;
  variance = v;
  return true;
}

// Returns an empty handle when the system is down or the index exceeds the entry's highest
// quality; for example, SceneGlow (highest 0) gets nothing at index 1. The normalized variance is
// discarded because binary names carry no variance suffixes.
Handle<Z7EffectBinary> Z7EffectManager::GetEffectAtQuality(int32_t effect, uint32_t features, int32_t quality) {
  Handle<Z7EffectBinary> handle;
  EffectSystem& s = System();
  if (!s.mpManager || quality > GetEntry(effect).mHighestQuality) return handle;
  uint32_t variance = 0;
  NormalizeFeatures(effect, quality, features, variance);
  s.mpManager->GetEffectBinary(handle, effect, features, quality);
  return handle;
}

// Uses the index last chosen by SelectQuality.
Handle<Z7EffectBinary> Z7EffectManager::GetEffect(int32_t effect, uint32_t features) {
  return GetEffectAtQuality(effect, features, System().mQualityIndex);
}

// Z7EffectManagerFXBImpl keeps the base CreateEffect, which returns null, so this yields null with
// the shown managers.
Z7Effect* Z7EffectManager::CreateEffect(int32_t effect, int32_t quality, uint32_t features, uint32_t variance) {
  Z7EffectManagerImpl* manager = System().mpManager;
  return manager ? manager->CreateEffect(effect, quality, features, variance) : nullptr;
}

// Example: features 0xD7 append "_SKN_BMP_ENV_SCM_DTL_DBMP"; the 0x10 bit's "_ENV" comes before
// the 0x4 bit's "_SCM" because of the table order.
void Z7EffectManager::AppendFeatureSuffixes(String& name, uint32_t features) {
  for (const Suffix& s : kFeatureSuffixes)
    if (features & s.mBit) name += s.mText;
}

void Z7EffectManager::AppendVarianceSuffixes(String& name, uint32_t variance) {
  for (const Suffix& s : kVarianceSuffixes)
    if (variance & s.mBit) name += s.mText;
}

// An index outside 0 to kQualityCount - 1 appends nothing.
void Z7EffectManager::AppendQualitySuffix(String& name, int32_t quality) {
  if (quality >= 0 && quality < kQualityCount) name += kQualitySuffixes[quality];
}

// A null name is treated as empty. Example: effect 0 with features 0x53 at index 3 gives
// "NormalMap3Lights_SKN_BMP_ENV_DTL_Q1".
String Z7EffectManager::MakeEffectName(const char* name, uint32_t features, int32_t quality) {
  String out(name ? name : "");
  AppendFeatureSuffixes(out, features);
  AppendQualitySuffix(out, quality);
  return out;
}

const char* Z7EffectManager::GetTechniqueName(int32_t quality) {
  return quality >= 0 && quality < kQualityCount ? kTechniqueNames[quality] : "Unknown";
}

// The file name is the composed effect name plus "." and the binary type's extension. The handle
// is always bound to that name; a missing file is only logged.
void Z7EffectManagerFXBImpl::GetEffectBinary(Handle<Z7EffectBinary>& out, int32_t effect, uint32_t features,
                                             int32_t quality) {
  MetaClassDescription* type = GetMetaClassDescription<Z7EffectBinary>();
  const String file = Z7EffectManager::MakeEffectName(Z7EffectManager::GetEffectName(effect), features, quality) + "." +
                      type->mpFileExtension;
  out.SetObjectByName(file, type);
  HandleObjectInfo* info = out.GetHandleObjectInfo();
  constexpr uint32_t kPresent = 0xCC000; // the cache's loaded and exists marks
  // Missing means there is no handle info at all, or nothing is loaded, neither cache mark is set,
  // and the load has failed or no such resource exists.
  const bool missing =
      !info || (!info->GetObject() && !(info->mFlags & kPresent) && (info->IsFailed() || !info->ExistsResource()));
  if (missing) ConsoleHookPrint(0, nullptr, (String("Failed to load effect ") + file + "\n").c_str());
}

// ------------------------------------------------------------------ quality

void Z7EffectManager::SetCurQualityLevel(int32_t level) {
  // Maps the level to a starting index and an after-effect quality: 9 gives 0/0, 7–8 give 0/1, 5–6
  // give 1/0, 4 gives 2/2, and any other level 3/3. Example: level 6 starts at index 1. If index
  // 1's probe binary fails but index 2's loads, the index becomes 2.
  int32_t start = 3, afterEffects = 3;
  if (level == 9) start = 0, afterEffects = 0;
  else if (level == 7 || level == 8) start = 0, afterEffects = 1;
  else if (level == 5 || level == 6) start = 1, afterEffects = 0;
  else if (level == 4) start = 2, afterEffects = 2;
  // Probing needs the manager. Before Initialize, every probe fails and the index keeps its
  // previous value, though the level is still stored.
  SelectQuality(start);
  System().mQualityLevel = level;
  System().mAfterEffectQuality = afterEffects;
}

int32_t Z7EffectManager::GetCurQualityLevel() { return System().mQualityLevel; }
int32_t Z7EffectManager::GetCurQualityIndex() { return System().mQualityIndex; }
int32_t Z7EffectManager::GetAfterEffectQuality() { return System().mAfterEffectQuality; }

// Writes the quality fields directly, with no probing and no check of the ranges.
void Z7EffectManagerTesting::SetQuality(int32_t qualityIndex, int32_t afterEffectQuality) {
  System().mQualityIndex = qualityIndex;
  System().mAfterEffectQuality = afterEffectQuality;
}

// Resolving the probe can load its binary and log a load failure. The index counts only when the
// variant can be created and reports itself valid.
bool Z7EffectManager::IsQualitySupported(int32_t quality) {
  Handle<Z7EffectBinary> handle = GetEffectAtQuality(eEffect_NormalMap3Lights, kProbeFeatures, quality);
  Z7EffectBinary* binary = handle.GetObject();
  Z7Effect* effect = binary ? binary->FindOrCreateEffect(kProbeVariance) : nullptr;
  return effect && effect->IsValid();
}

// A negative start is clamped to 0. The search moves toward lower quality (higher index), and if
// no index passes, the current index is kept.
int32_t Z7EffectManager::SelectQuality(int32_t start) {
  for (int32_t q = start < 0 ? 0 : start; q < kQualityCount; ++q)
    if (IsQualitySupported(q)) return System().mQualityIndex = q;
  return System().mQualityIndex;
}

// ------------------------------------------------------------------ hash

uint32_t Z7EffectManager::ComputeCatalogueHash() {
  // Writers outside a running effect system (tools) hash the same registry.
  Z7EffectParameterRegistry::Initialize();
  // The leading word 2 and every field of every entry enter the hash, so any change to a catalogue
  // row changes the stamp. Entries with a null source file skip only the file name.
  uint32_t hash = FnvHash::Begin();
  FnvHash::AddWord(hash, 2);
  for (const Z7EffectCatalogueEntry& e : kCatalogue) {
    if (e.mSourceFile) FnvHash::AddString(hash, e.mSourceFile);
    FnvHash::AddWord(hash, e.mFeatureMask);
    FnvHash::AddWord(hash, e.mVarianceMask);
    FnvHash::AddWord(hash, uint32_t(e.mHighestQuality));
  }
  // The parameter registry and the render state layout complete the stamp.
  Z7EffectParameterRegistry::AddToHash(hash);
  Z7RenderStateBlock::HashLayout(hash);
  return hash;
}

// The value cached by Initialize; 0 before the first successful Initialize.
uint32_t Z7EffectManager::GetCatalogueHash() { return System().mCatalogueHash; }
