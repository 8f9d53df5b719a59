/*
 * Backs the registry with a constant table indexed by parameter number and one static state
 * holding the per-platform array lengths, the eight slot sets and five named subsets. Initialize
 * fills that state from the table. The lookups read the table directly and the state through
 * State(), so lengths read before Initialize are zero. Sizes come from type size times array
 * length, and register counts round that up to 16-byte registers. AddToHash folds table, lengths
 * and slot sets into one hash, and ComputeRange uses a slot set to bound the registers that slot
 * writes.
 */
#include "render/device/Z7EffectParameterRegistry.h"

#include "render/device/FnvHash.h"

#include <cstring>

namespace {

// One row of the table: the name as shaders spell it, its Type value (1 float, 2 vector, 3 matrix,
// 4 texture) and the slot whose interface supplies it.
struct Entry {
  const char* mName;
  int32_t mType;
  int32_t mSlot; // -1: no slot supplies it
};

// In index order; index 56's name ends in a blank and index 72 repeats
// index 71's name, both as the compiled data and the hash know them.
constexpr Entry kTable[Z7EffectParameterRegistry::kCount] = {
    {"sLightMinDistance", 2, 4},
    {"sLightInvDeltaDistance", 2, 4},
    {"sLightIntensity", 2, 4},
    {"sLightWrapAroundA", 2, 4},
    {"sLightWrapAroundB", 2, 4},
    {"sLightAmbientOcclusion", 2, 4},
    {"sLightSpot0Intensity", 1, 6},
    {"sLightSpot1Intensity", 1, 6},
    {"sLightSpot2Intensity", 1, 6},
    {"sLightSpot3Intensity", 1, 6},
    {"sLightPositionX", 2, 4},
    {"sLightPositionY", 2, 4},
    {"sLightPositionZ", 2, 4},
    {"sLight0Position", 2, 4},
    {"sLight1Position", 2, 4},
    {"sLight0Color", 2, 4},
    {"sLight0SpecularColor", 2, 4},
    {"sLight1Color", 2, 4},
    {"sLight1SpecularColor", 2, 4},
    {"sLight2Color", 2, 4},
    {"sLight2SpecularColor", 2, 4},
    {"sLight3Color", 2, 4},
    {"sLight3SpecularColor", 2, 4},
    {"sLightColorCorrection", 2, 4},
    {"sSHParam0", 2, 4},
    {"sSHSpecularHalfVecX", 2, 4},
    {"sSHSpecularHalfVecY", 2, 4},
    {"sSHSpecularHalfVecZ", 2, 4},
    {"sSHSpecularColorR", 2, 4},
    {"sSHSpecularColorG", 2, 4},
    {"sSHSpecularColorB", 2, 4},
    {"sLightAmbientParam", 2, 4},
    {"sLightDirShadow0Intensity", 1, 5},
    {"sLightDirShadow1Intensity", 1, 5},
    {"sLightDirShadow2Intensity", 1, 5},
    {"sLightDirShadow3Intensity", 1, 5},
    {"sLightDirShadow4Intensity", 1, 5},
    {"sLightDirShadow5Intensity", 1, 5},
    {"sLightDirShadow6Intensity", 1, 5},
    {"sLightDirShadow7Intensity", 1, 5},
    {"sLightDirShadow0Direction", 2, 5},
    {"sLightDirShadow1Direction", 2, 5},
    {"sLightDirShadow2Direction", 2, 5},
    {"sLightDirShadow3Direction", 2, 5},
    {"sLightDirShadow4Direction", 2, 5},
    {"sLightDirShadow5Direction", 2, 5},
    {"sLightDirShadow6Direction", 2, 5},
    {"sLightDirShadow7Direction", 2, 5},
    {"sShadowColor", 2, 2},
    {"sWorldMatrix", 3, 0},
    {"sInvWorldMatrix", 3, 0},
    {"sViewMatrix", 3, 0},
    {"sInvViewMatrix", 3, 0},
    {"sProjectionMatrix", 3, 0},
    {"sWorldViewMatrix", 3, 0},
    {"sWorldViewProjectionMatrix", 3, 0},
    {"sWorldViewProjectionMatrixPrev ", 3, 0},
    {"sLightDirShadow0Matrix", 3, 5},
    {"sLightDirShadow1Matrix", 3, 5},
    {"sLightDirShadow2Matrix", 3, 5},
    {"sLightDirShadow3Matrix", 3, 5},
    {"sLightDirShadow4Matrix", 3, 5},
    {"sLightDirShadow5Matrix", 3, 5},
    {"sLightDirShadow6Matrix", 3, 5},
    {"sLightDirShadow7Matrix", 3, 5},
    {"sLightDirShadow0ViewMatrix", 3, 5},
    {"sLightDirShadow1ViewMatrix", 3, 5},
    {"sLightDirShadow2ViewMatrix", 3, 5},
    {"sLightDirShadow3ViewMatrix", 3, 5},
    {"sLightDirShadow4ViewMatrix", 3, 5},
    {"sLightDirShadow5ViewMatrix", 3, 5},
    {"sLightDirShadow6ViewMatrix", 3, 5},
    {"sLightDirShadow6ViewMatrix", 3, 5},
    {"sLightSpot0Matrix", 3, 6},
    {"sLightSpot1Matrix", 3, 6},
    {"sLightSpot2Matrix", 3, 6},
    {"sLightSpot3Matrix", 3, 6},
    {"sLightSpot0ViewMatrix", 3, 6},
    {"sLightSpot1ViewMatrix", 3, 6},
    {"sLightSpot2ViewMatrix", 3, 6},
    {"sLightSpot3ViewMatrix", 3, 6},
    {"sScreenAspectRatio", 1, 3},
    {"sTransposeWorldViewZ", 2, 0},
    {"sEnvMapMatrix0", 2, 0},
    {"sEnvMapMatrix1", 2, 0},
    {"sEnvMapX", 2, 0},
    {"sEnvMapY", 2, 0},
    {"sTextureMatrix0", 2, 3},
    {"sTextureMatrix1", 2, 3},
    {"sTextureMatrix2", 2, 3},
    {"sLightmapMatrix", 2, 3},
    {"sCameraPosition", 2, 0},
    {"sBackbufferParams", 2, 0},
    {"sCameraParams", 2, 0},
    {"sViewport", 2, 0},
    {"sFogParams", 2, 0},
    {"sSpotTextureMatrix0_0", 2, 6},
    {"sSpotTextureMatrix0_1", 2, 6},
    {"sSpotTextureMatrix0_2", 2, 6},
    {"sSpotTextureMatrix0_3", 2, 6},
    {"sSpotTextureMatrix1_0", 2, 6},
    {"sSpotTextureMatrix1_1", 2, 6},
    {"sSpotTextureMatrix1_2", 2, 6},
    {"sSpotTextureMatrix1_3", 2, 6},
    {"sScreenSpaceUVDepthScaling", 1, 3},
    {"sScreenSpaceUVScaling", 1, 3},
    {"sScreenSpaceUVTranslation", 2, 3},
    {"sDiffuseMap", 4, 3},
    {"sSpecularMap", 4, 3},
    {"sNormalMap", 4, 3},
    {"sReflectionMap", 4, 3},
    {"sLightMap", 4, 3},
    {"sAmbientTexTexture", 4, 3},
    {"sDetailMap", 4, 3},
    {"sDetailNormalMap", 4, 3},
    {"sBumpLightmapLookup", 4, 3},
    {"sCartoonLightingMap", 4, 3},
    {"sOutlineDiscontinuityMap", 4, 3},
    {"sDynamicLightMap", 4, 7},
    {"sBeckmannLookup", 4, 3},
    {"sMLAALookup", 4, 7},
    {"sSubsurfaceScatteringMap", 4, 3},
    {"sDebugMipUsageMap", 4, 3},
    {"sMovieTex0", 4, 3},
    {"sMovieTex1", 4, 3},
    {"sMovieTex2", 4, 3},
    {"sRenderTargetMap", 4, 7},
    {"sGaussX1Map", 4, 7},
    {"sGaussX2Map", 4, 7},
    {"sGaussX3Map", 4, 7},
    {"sGaussX4Map", 4, 7},
    {"sDepthOfFieldMap", 4, 7},
    {"sTempTextureMap", 4, 7},
    {"sGlowMap", 4, 7},
    {"s2DShadowTexture", 4, 7},
    {"s2DShadowMaskTexture", 4, 7},
    {"sShadowMap", 4, 5},
    {"sShadowMap1", 4, 5},
    {"sShadowMap2", 4, 5},
    {"sShadowMap3", 4, 5},
    {"sShadowMap4", 4, 5},
    {"sShadowMap5", 4, 5},
    {"sShadowMap6", 4, 5},
    {"sShadowMap7", 4, 5},
    {"sShadowAccumulationBuffer", 4, 3},
    {"sDepthtTargetMap", 4, 7},
    {"sOutlineTargetMap", 4, 7},
    {"sNormalTargetMap", 4, 7},
    {"sLinearDepthMap", 4, 7},
    {"sLinearDepthQuarterMap", 4, 7},
    {"sBlurredLinearDepthMap", 4, 7},
    {"sEdgesMap", 4, 7},
    {"sEdgeLengthMap", 4, 7},
    {"sSortedAlphaMap", 4, 7},
    {"sOcclusionMap", 4, 7},
    {"sOcclusionQuarterMap", 4, 7},
    {"sFxaaConsole360TexExpBiasNegOne", 4, 7},
    {"sFxaaConsole360TexExpBiasNegTwo", 4, 7},
    {"sSpotLight1Map", 4, 6},
    {"sSpotLight2Map", 4, 6},
    {"sSpotLight3Map", 4, 6},
    {"sSpotLight4Map", 4, 6},
    {"sSpotMaskTexture", 4, 6},
    {"sVelocityMap", 4, 7},
    {"sVelocityMapPrev", 4, 7},
    {"sShadowAccTexWidth", 1, -1},
    {"sShadowAccTexHeight", 1, -1},
    {"sTextureSize0", 2, 3},
    {"sMaterialVertexParams", 2, 2},
    {"sMaterialPixelParams", 2, 2},
    {"sMaterialSpecularParams0", 2, 2},
    {"sMaterialSpecularParams1", 2, 2},
    {"sMaterialBumpScale", 2, 2},
    {"sMaterialBumpOffset", 2, 2},
    {"sMaterialDetailBumpScale", 2, 2},
    {"sMaterialDetailBumpOffset", 2, 2},
    {"sMaterialDiffuseColor", 2, 2},
    {"sMaterialShadowIntensity", 1, 2},
    {"sMaterialSilhouetteColor", 2, 2},
    {"sMaterialSilhouetteSize", 1, 2},
    {"sFogColor", 2, 0},
    {"sSubsurfaceScatteringParameters", 2, 2},
    {"sColorPlaneColor", 2, 2},
    {"sAmbientOcclusionParams", 2, 2},
    {"sLightmapParams", 2, 4},
    {"sAlphaParams", 2, 2},
    {"sDepthOfFieldFar", 1, 7},
    {"sDepthOfFieldNear", 1, 7},
    {"sDepthOfFieldFarRamp", 1, 7},
    {"sDepthOfFieldNearRamp", 1, 7},
    {"sGlowIntensity", 1, 2},
    {"s2DShadowNear", 1, 0},
    {"s2DShadowFar", 1, 0},
    {"sFXColorPlaneColor", 2, 7},
    {"levelsWhite", 1, 7},
    {"levelsBlack", 1, 7},
    {"levelsIntensity", 1, 7},
    {"levelsSatR", 1, 7},
    {"levelsSatG", 1, 7},
    {"levelsSatB", 1, 7},
    {"levelsSatRGB", 1, 7},
    {"sDimSelectionIntensity", 1, 7},
    {"sDeltaU", 1, 7},
    {"sDeltaV", 1, 7},
    {"sBackgroundStrenght", 1, 7},
    {"sContourStrenght", 1, 7},
    {"sCartoonNearZ", 1, 7},
    {"sCartoonFarZ", 1, 7},
    {"sOutlineDistFader", 1, 7},
    {"sOutlineDistFaderColors", 1, 7},
    {"sOutlineAlpha", 1, 7},
    {"sFXCameraParameters", 2, 7},
    {"sFXAmbientOcclusionParams", 2, 7},
    {"sFxaaConsoleRcpFrameOpt", 2, 7},
    {"sFxaaConsoleRcpFrameOpt2", 2, 7},
    {"sFxaaConsole360RcpFrameOpt2", 2, 7},
    {"sFxaaConsole360ConstDir", 2, 7},
    {"sEnvLightPivotPoint", 2, 2},
    {"sEnvLightUseSphericalNormals", 1, 2},
    {"sRadialBlurIntensity", 1, 7},
    {"sRadialBlurInRadius", 1, 7},
    {"sRadialBlurOutRadius", 1, 7},
    {"sRadialBlurTint", 2, 7},
    {"sRadialBlurTintIntensity", 1, 7},
    {"sRadialBlurScale", 1, 7},
    {"sMotionBlurScale", 1, 7},
    {"sMotionBlurIntensity", 1, 7},
    {"sSHParam", 2, 4},
    {"sSkinningMatrices", 2, 1},
};

// Everything Initialize computes; it lives for the whole program inside State().
struct RegistryState {
  // Array lengths in elements, one row per platform index: column 0 for sSHParam, column 1 for
  // sSkinningMatrices (see ArraySlot).
  int32_t mLengths[Z7EffectParameterRegistry::kPlatformCount][2] = {};
  // Bit i of set n is on when table row i names slot n.
  Z7EffectParameters mSlots[Z7EffectParameterRegistry::kSlotCount];
  // Named subsets filled by Initialize from fixed row indices.
  Z7EffectParameters mSH, mSpecular, mEnvMap, mDepthOfField, mFXAA;
};

RegistryState& State() {
  static RegistryState sState;
  return sState;
}

// Sets each listed index's bit in a default-constructed set.
Z7EffectParameters MakeSet(std::initializer_list<int> indices) {
  Z7EffectParameters set;
  for (int i : indices) set.SetBit(i);
  return set;
}

// Maps the two array parameters to their column in mLengths; every other index gives -1, which
// callers read as not an array.
int ArraySlot(int index) {
  return index == Z7EffectParameterRegistry::kSHParam            ? 0
         : index == Z7EffectParameterRegistry::kSkinningMatrices ? 1
                                                                 : -1;
}

} // namespace

// Only platform 7 is told apart; every other value, out of range ones included, gets 22.
int32_t GetMaxBonesPerPalette(int platform) { return platform == 7 ? 28 : 22; }

void Z7EffectParameterRegistry::Initialize() {
  RegistryState& s = State();
  // For platform 2 the skinning array is 3 × 22 = 66 vectors, and for platform 7 it is 3 × 28 =
  // 84; sSHParam gets 8 everywhere. Running Initialize again discards lengths set through
  // SetArrayLength.
  for (int p = 0; p < kPlatformCount; ++p) {
    s.mLengths[p][0] = 8;
    s.mLengths[p][1] = 3 * GetMaxBonesPerPalette(p);
  }
  // Cleared first so each set ends up holding exactly the table's rows for that slot; rows with
  // slot -1 (the two sShadowAccTex sizes) join no set.
  for (Z7EffectParameters& slot : s.mSlots) slot.Clear();
  for (int i = 0; i < kCount; ++i)
    if (kTable[i].mSlot >= 0) s.mSlots[kTable[i].mSlot].SetBit(i);
  // These are the rows of sSHParam, sMaterialSpecularParams0/1, sEnvMapX/Y, the four
  // depth-of-field floats and the four Fxaa console vectors.
  s.mSH = MakeSet({227});
  s.mSpecular = MakeSet({170, 171});
  s.mEnvMap = MakeSet({85, 86});
  s.mDepthOfField = MakeSet({186, 187, 188, 189});
  s.mFXAA = MakeSet({213, 214, 215, 216});
}

const char* Z7EffectParameterRegistry::GetName(int index) {
  // An index outside 0..228 gives an empty name instead of failing; GetType gives 0 for it, which
  // GetTypeSize maps to size 0.
  return index >= 0 && index < kCount ? kTable[index].mName : "";
}

int32_t Z7EffectParameterRegistry::GetType(int index) { return index >= 0 && index < kCount ? kTable[index].mType : 0; }

// A non-array parameter has length 1 on any platform, even an out-of-range one. An array parameter
// on a platform outside 0..8 gives 0, so its size and register count become 0 too.
int32_t Z7EffectParameterRegistry::GetArrayLength(int index, int platform) {
  const int slot = ArraySlot(index);
  if (slot < 0) return 1;
  if (platform < 0 || platform >= kPlatformCount) return 0;
  return State().mLengths[platform][slot];
}

// Bytes of one element: a texture counts 4 bytes like a float, and a matrix is 4 × 4 floats.
int32_t Z7EffectParameterRegistry::GetTypeSize(int32_t type) {
  switch (type) {
    case kFloat:
    case kTexture: return 4;
    case kVector: return 16;
    case kMatrix: return 64;
    default: return 0;
  }
}

// Unlike GetTypeSize, a matrix counts 16 bytes here, the same as a vector; unknown types give 0.
int32_t Z7EffectParameterRegistry::GetTypeRegisterBytes(int32_t type) {
  switch (type) {
    case kFloat:
    case kTexture: return 4;
    case kVector:
    case kMatrix: return 16;
    default: return 0;
  }
}

// Bytes of the whole parameter: after Initialize, sSHParam is 16 × 8 = 128 bytes on every
// platform.
int32_t Z7EffectParameterRegistry::GetParameterSize(int index, int platform) {
  return GetTypeSize(GetType(index)) * GetArrayLength(index, platform);
}

// Rounds the byte size up to whole 16-byte registers: a float (4 bytes) takes 1, a matrix (64)
// takes 4, and sSkinningMatrices on platform 2 (66 vectors, 1056 bytes) takes 66.
int32_t Z7EffectParameterRegistry::GetRegisterCount(int index, int platform) {
  return (GetParameterSize(index, platform) + 15) / 16;
}

// Ignored unless index is one of the two array parameters and platform lies within 0..8; the
// length is stored as given.
void Z7EffectParameterRegistry::SetArrayLength(int platform, int index, int32_t length) {
  const int slot = ArraySlot(index);
  if (slot >= 0 && platform >= 0 && platform < kPlatformCount) State().mLengths[platform][slot] = length;
}

void Z7EffectParameterRegistry::SetArrayLengthAllPlatforms(int index, int32_t length) {
  for (int p = 0; p < kPlatformCount; ++p) SetArrayLength(p, index, length);
}

int Z7EffectParameterRegistry::FindParameter(const char* name) {
  if (!name) return -1;
  static constexpr char kSampler[] = "Sampler_";
  // With a Sampler_ prefix, only the rest of the name is compared, and only against texture rows;
  // for example "Sampler_sNormalMap" finds 109. If no texture matches, the whole name, prefix
  // included, goes on to the exact search below.
  if (std::strncmp(name, kSampler, sizeof(kSampler) - 1) == 0) {
    const char* rest = name + sizeof(kSampler) - 1;
    for (int i = kFirstTexture; i <= kLastTexture; ++i)
      if (std::strcmp(rest, kTable[i].mName) == 0) return i;
  }
  // The search runs from index 0, so a name carried by two rows resolves to the lower index, and a
  // name must match byte for byte, trailing blank included.
  for (int i = 0; i < kCount; ++i)
    if (std::strcmp(name, kTable[i].mName) == 0) return i;
  return -1;
}

// Only the low three bits of slot are used, so slot 8 reads slot 0's set and slot 9 reads slot
// 1's.
const Z7EffectParameters& Z7EffectParameterRegistry::GetSlotSet(int slot) { return State().mSlots[slot & 7]; }

// Example: a set holding sWorldMatrix (49, slot 0) and sDiffuseMap (107, slot 3) gives binary 1001
// = 9; a set holding only rows with slot -1 gives 0.
uint32_t Z7EffectParameterRegistry::GetInterfaceSlots(const Z7EffectParameters& parameters) {
  uint32_t slots = 0;
  for (int n = 0; n < kSlotCount; ++n)
    if (parameters.Intersects(State().mSlots[n])) slots |= 1u << n;
  return slots;
}

const Z7EffectParameters& Z7EffectParameterRegistry::GetSHSet() { return State().mSH; }
const Z7EffectParameters& Z7EffectParameterRegistry::GetSpecularSet() { return State().mSpecular; }
const Z7EffectParameters& Z7EffectParameterRegistry::GetEnvMapSet() { return State().mEnvMap; }
const Z7EffectParameters& Z7EffectParameterRegistry::GetDepthOfFieldSet() { return State().mDepthOfField; }
const Z7EffectParameters& Z7EffectParameterRegistry::GetFXAASet() { return State().mFXAA; }

// The order of steps shapes the result: every row's name and type in index order, then both
// lengths of each platform in platform order, then the eight slot sets. The slot column enters
// only through those sets, and any SetArrayLength call changes the hash.
void Z7EffectParameterRegistry::AddToHash(uint32_t& hash) {
  for (const Entry& e : kTable) {
    FnvHash::AddString(hash, e.mName);
    FnvHash::AddWord(hash, uint32_t(e.mType));
  }
  for (const auto& lengths : State().mLengths) {
    FnvHash::AddWord(hash, uint32_t(lengths[0]));
    FnvHash::AddWord(hash, uint32_t(lengths[1]));
  }
  for (const Z7EffectParameters& slot : State().mSlots) slot.AddToHash(hash);
}

// registers must hold one entry per parameter, kCount of them, indexed like the table.
Z7EffectParameterRegistry::Range Z7EffectParameterRegistry::ComputeRange(const int32_t* registers, int platform,
                                                                         const Z7EffectParameters& slotSet) {
  // low starts at 0xFFFF and high at 0, so the first counted parameter sets low, and with nothing
  // counted high stays below low.
  int32_t low = 0xFFFF, high = 0;
  for (int i = 0; i < kCount; ++i) {
    // Textures, parameters the shader does not read and parameters outside the slot are not
    // counted.
    if (IsTexture(i) || registers[i] < 0 || !slotSet.Test(i)) continue;
    low = registers[i] < low ? registers[i] : low;
    // Example: sWorldMatrix at register 0 (4 registers) and sViewMatrix at 8 give low 0 and high
    // 11, so the range is start 0, count 12, with the gap at 4..7 included.
    const int32_t last = registers[i] + GetRegisterCount(i, platform) - 1;
    high = last > high ? last : high;
  }
  Range range;
  if (high >= low) {
    range.mStart = low;
    range.mCount = high - low + 1;
  }
  return range;
}
