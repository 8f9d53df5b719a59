#pragma once
// The effect manager as the device starts, tunes and stops it. So far a
// stand-in (Z7EffectManagerStandIn.cpp) that records its calls and keeps
// whether it is up and the quality level it was given.
#include <cstdint>

class Z7EffectManager {
public:
  // Returns at once when the effect system is up.
  static void Initialize();
  static void Shutdown();
  static bool Exists();
  static void SetCurQualityLevel(int32_t level);
  static int32_t GetCurQualityLevel();
  // The texture-sampler cache of the effects sends every sampler state again
  // at its next use.
  static void MarkSamplerCacheStale();
};
