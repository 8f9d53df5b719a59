#pragma once
// The effect catalogue and the effect system as a whole: the 71 effect
// types with the feature and variance bits each honours, the reduction of
// a requested feature combination to a supported one, the four quality
// indices and the render quality levels that choose among them, the name
// of the compiled binary a request resolves to, and the catalogue hash
// that stamps every binary. The device starts the system (Initialize, then
// SetCurQualityLevel once) and stops it. Main thread only.
#include "core/String.h"
#include "resource/Handle.h"

#include <cstdint>

class Z7Effect;
class Z7EffectBinary;

// Effect indices, named after the catalogue's names.
enum Z7EffectType : int32_t {
  eEffect_NormalMap3Lights = 0,
  eEffect_NPRendering = 1,
  eEffect_NPRenderingEnv = 2,
  eEffect_Text = 3,
  eEffect_Movie = 4,
  eEffect_SceneGlowAlphaBlend = 5,
  eEffect_SceneGlowAlphaTest = 6,
  eEffect_SceneGlow = 7,
  eEffect_SceneShadowBuffer = 8,
  eEffect_SceneSoftShadowBuffer = 9,
  eEffect_FXScreenSpaceUV = 10,
  eEffect_SceneShadowMap = 11,
  eEffect_SceneSoftShadowMap = 12,
  eEffect_SceneSoftShadowMapClear = 13,
  eEffect_Scene2DShadow = 14,
  eEffect_ScenePreZ = 15,
  eEffect_ScenePreZAlphaTest = 16,
  eEffect_SceneDepthOfField = 17,
  eEffect_Simple = 18,
  eEffect_FX_ShadowMap0Blur = 19,
  eEffect_FX_ShadowMap1Blur = 20,
  eEffect_FX_ShadowMap2Blur = 21,
  eEffect_FX_ShadowMap3Blur = 22,
  eEffect_FX_ShadowMap4Blur = 23,
  eEffect_FX_ShadowMap5Blur = 24,
  eEffect_FX_ShadowMap6Blur = 25,
  eEffect_FX_ShadowMap7Blur = 26,
  eEffect_FX_2DShadowDiffMask = 27,
  eEffect_FX_2DShadowFinal = 28,
  eEffect_FX_Glow = 29,
  eEffect_FX_DepthOfField = 30,
  eEffect_FX_DimSelection = 31,
  eEffect_FX_GaussianBlurX1 = 32,
  eEffect_FX_GaussianBlurX2 = 33,
  eEffect_FX_GaussianBlurX3 = 34,
  eEffect_FX_GaussianBlurX4 = 35,
  eEffect_FX_Simple = 36,
  eEffect_FX_SimpleAlpha = 37,
  eEffect_FX_Color = 38,
  eEffect_FX_Levels = 39,
  eEffect_SceneNormal = 40,
  eEffect_SceneDepth = 41,
  eEffect_SceneDepthVisibility = 42,
  eEffect_SceneFlatColor = 43,
  eEffect_SceneEnvLighting = 44,
  eEffect_FX_Outline = 45,
  eEffect_FX_FinalOutline = 46,
  eEffect_FX_OutlineBlur = 47,
  eEffect_SceneFlatColorNoAlpha = 48,
  eEffect_SceneFlatColorClearAlpha = 49,
  eEffect_SceneShadowBufferAlpha = 50,
  eEffect_DynamicLightMap = 51,
  eEffect_SceneShadowBufferHQ = 52,
  eEffect_SceneDepthOfFieldAlphaTest = 53,
  eEffect_SceneSpotLight = 54,
  eEffect_SceneSortedAlpha = 55,
  eEffect_FX_SortedAlpha = 56,
  eEffect_FX_Antialias = 57,
  eEffect_FX_EdgeDetect = 58,
  eEffect_FX_EdgeLength = 59,
  eEffect_FX_RadialBlur = 60,
  eEffect_FX_MotionBlur = 61,
  eEffect_SceneVelocity = 62,
  eEffect_SceneVelocityAlpha = 63,
  eEffect_FX_DepthBlur = 64,
  eEffect_FX_SSAO = 65,
  eEffect_FX_FXAA = 66,
  eEffect_FX_DownSampleDepth = 67,
  eEffect_FX_OcclusionUpSample = 68,
  eEffect_RenderNormalmapIntoLightmap_Tool = 69,
  eEffect_DebugMipUsage_Tool = 70,
  eEffect_Count = 71
};

// One catalogue entry.
struct Z7EffectCatalogueEntry {
  const char* mName;
  const char* mSourceFile; // enters only the catalogue hash
  uint32_t mFeatureMask;
  uint32_t mVarianceMask;
  int32_t mHighestQuality;
};

// The manager behind the catalogue: it hands out the binary named for a
// request. The FXB manager serves compiled binaries.
class Z7EffectManagerImpl {
public:
  virtual ~Z7EffectManagerImpl() = default;
  virtual bool Initialize() { return true; }
  virtual void GetEffectBinary(Handle<Z7EffectBinary>& out, int32_t effect, uint32_t features, int32_t quality) = 0;
  virtual Z7Effect* CreateEffect(int32_t, int32_t, uint32_t, uint32_t) { return nullptr; }
  // Called once a frame by the render frame; nothing to do for binaries.
  virtual void FrameUpdate() {}
};

class Z7EffectManagerFXBImpl : public Z7EffectManagerImpl {
public:
  ~Z7EffectManagerFXBImpl() override = default;
  bool Initialize() override { return true; }
  void GetEffectBinary(Handle<Z7EffectBinary>& out, int32_t effect, uint32_t features, int32_t quality) override;
};

class Z7EffectManager {
public:
  static constexpr int kQualityCount = 4;
  // The probe: effect 0 with every material feature it may need, and the
  // variant with fog, alpha fog, colour correction and alpha.
  static constexpr uint32_t kProbeFeatures = 0xDF;
  static constexpr uint32_t kProbeVariance = 0xF0000;

  // Builds the catalogue, the registry and the hash and makes the manager;
  // true at once when the system is up.
  static bool Initialize();
  // Unloads every binary (and with them every effect) and drops the
  // manager; nothing when the system is down.
  static void Shutdown();
  static bool Exists();
  // The render frame's per-frame call into the manager.
  static void FrameUpdate();

  static const Z7EffectCatalogueEntry& GetEntry(int32_t effect);
  static const char* GetEffectName(int32_t effect);

  static void NormalizeFeatures(int32_t effect, int32_t quality, uint32_t& features, uint32_t& variance);
  static bool IsValidVariance(int32_t effect, int32_t quality, uint32_t features, uint32_t variance);
  static bool IsNormalizedFeatures(int32_t effect, int32_t quality, uint32_t features);
  static bool NormalizeIfValid(int32_t effect, int32_t quality, uint32_t& features, uint32_t& variance);

  static Handle<Z7EffectBinary> GetEffectAtQuality(int32_t effect, uint32_t features, int32_t quality);
  static Handle<Z7EffectBinary> GetEffect(int32_t effect, uint32_t features);
  static Z7Effect* CreateEffect(int32_t effect, int32_t quality, uint32_t features, uint32_t variance);

  static String MakeEffectName(const char* name, uint32_t features, int32_t quality);
  static void AppendFeatureSuffixes(String& name, uint32_t features);
  static void AppendVarianceSuffixes(String& name, uint32_t variance);
  static void AppendQualitySuffix(String& name, int32_t quality);
  static const char* GetTechniqueName(int32_t quality);

  static void SetCurQualityLevel(int32_t level);
  static int32_t GetCurQualityLevel();
  static int32_t GetCurQualityIndex();
  // 0 high, 1 medium, 2 low, 3 none.
  static int32_t GetAfterEffectQuality();
  static int32_t SelectQuality(int32_t start);
  static bool IsQualitySupported(int32_t quality);

  static uint32_t ComputeCatalogueHash();
  static uint32_t GetCatalogueHash();

  // The effects' sampler cache sends every state again at its next use.
  static void MarkSamplerCacheStale();
};

// Tests set the quality the frame reads without probing binaries.
struct Z7EffectManagerTesting {
  static void SetQuality(int32_t qualityIndex, int32_t afterEffectQuality);
};
