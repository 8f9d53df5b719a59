#pragma once
#include <cstdint>

#include "core/LinkedList.h"
#include "core/Long32.h"

struct MetaClassDescription;

// The base of one compiled variant of an effect binary. Only what its type
// description names is here; the effect work completes the class (its
// effect creation and video-memory queries) and its derived classes.
class Z7EffectBinaryData : public ListNode<Z7EffectBinaryData, 0> {
public:
  static constexpr char kMetaTypeName[] = "class Z7EffectBinaryData";
  // Members mPlatform and mVariance; no instance can be made through it.
  static void InitMetaClassDescription(MetaClassDescription& description);

  explicit Z7EffectBinaryData(int32_t platform) : mPlatform(platform) {}
  virtual ~Z7EffectBinaryData() = default;
  // The description of the complete object's own class.
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const = 0;

  int32_t mPlatform;      // the variant's platform index
  ULong32 mVariance{0};   // the variance word of the variant
};

// The Cg family of compiled data. Its passes, sampler states and
// parameters come with the effect work; here are the two register records
// that the reflection layer describes.
class Z7EffectBinaryDataCg {
public:
  // Where a shader reads one parameter.
  struct ParameterLocation {
    static constexpr char kMetaTypeName[] = "class Z7EffectBinaryDataCg::ParameterLocation";
    static void InitMetaClassDescription(MetaClassDescription& description);

    int32_t mParameter = 0;
    int32_t mLocation = 0;
  };

  // A run of offsets of one element of an array parameter.
  struct ParameterOffsets {
    static constexpr char kMetaTypeName[] = "class Z7EffectBinaryDataCg::ParameterOffsets";
    static void InitMetaClassDescription(MetaClassDescription& description);

    int32_t mParameter = 0;
    int32_t mArrayIndex = 0;
    int32_t mOffsetCount = 0;
    int32_t mFirstOffset = 0;
  };
};
