#pragma once
// The fixed vocabulary of 229 shader parameters: an index, a name, a value
// type and, for the two array parameters, a length per platform index. The
// indices are part of the z7fxb format and the table enters the catalogue
// hash, so neither may change. Parameters are grouped by the interface
// slot that supplies them (0 matrices, 1 skinning, 2 material, 3 textures,
// 4 lights, 5 shadows, 6 spot light, 7 after-effect screen space).
#include "render/device/RenderStateTypes.h"

#include <cstdint>

class Z7EffectParameterRegistry {
public:
  static constexpr int kCount = 229;
  static constexpr int kPlatformCount = 9;
  static constexpr int kSlotCount = 8;
  static constexpr int kFirstTexture = 107, kLastTexture = 164;
  static constexpr int kSHParam = 227, kSkinningMatrices = 228;
  static constexpr int kFogColor = 180;
  enum Type : int32_t { kFloat = 1, kVector = 2, kMatrix = 3, kTexture = 4 };

  // Fills the lengths, slot sets and named subsets; the same content every
  // time it runs.
  static void Initialize();

  static const char* GetName(int index);
  static int32_t GetType(int index);
  static bool IsTexture(int index) { return index >= kFirstTexture && index <= kLastTexture; }
  static int32_t GetArrayLength(int index, int platform);
  static int32_t GetParameterSize(int index, int platform);
  static int32_t GetRegisterCount(int index, int platform);
  static int32_t GetTypeSize(int32_t type);
  static int32_t GetTypeRegisterBytes(int32_t type);
  static void SetArrayLength(int platform, int index, int32_t length);
  static void SetArrayLengthAllPlatforms(int index, int32_t length);
  // "Sampler_" + a texture parameter's name, or any parameter's exact name;
  // -1 when nothing matches.
  static int FindParameter(const char* name);
  static const Z7EffectParameters& GetSlotSet(int slot);
  // Bit n when the set shares a parameter with slot n's set.
  static uint32_t GetInterfaceSlots(const Z7EffectParameters& parameters);
  static const Z7EffectParameters& GetSHSet();
  static const Z7EffectParameters& GetSpecularSet();
  static const Z7EffectParameters& GetEnvMapSet();
  static const Z7EffectParameters& GetDepthOfFieldSet();
  static const Z7EffectParameters& GetFXAASet();
  // The registry's share of the catalogue hash.
  static void AddToHash(uint32_t& hash);

  // The registers one slot writes in a shader whose parameter registers are
  // given (-1 for a parameter the shader does not read): from the lowest
  // register to the last register any of them covers; (0, 0) when none.
  struct Range {
    int32_t mStart = 0, mCount = 0;
  };
  static Range ComputeRange(const int32_t* registers, int platform, const Z7EffectParameters& slotSet);
};

// The skinning palette size of a platform index: 28 bones for 7, 22 for
// the others. This build's compiled data are of platform 2.
int32_t GetMaxBonesPerPalette(int platform = 2);
