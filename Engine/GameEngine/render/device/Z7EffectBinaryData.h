#pragma once
#include "core/BinaryBuffer.h"
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Long32.h"
#include "meta/Containers.h"
#include "render/device/RenderStateTypes.h"

#include <cstdint>

struct MetaClassDescription;
class Z7Effect;
class Z7EffectBinary;

// The base of one compiled variant of an effect binary (Z7EffectBinary):
// its platform index and variance word; the derived classes carry the
// passes and make the drawable effect.
class Z7EffectBinaryData : public ListNode<Z7EffectBinaryData, 0> {
public:
  static constexpr char kMetaTypeName[] = "class Z7EffectBinaryData";
  // Members mPlatform and mVariance; no instance can be made through it.
  static void InitMetaClassDescription(MetaClassDescription& description);

  explicit Z7EffectBinaryData(int32_t platform) : mPlatform(platform) {}
  // A copy is in no list: the links belong to the source.
  Z7EffectBinaryData(const Z7EffectBinaryData& other)
      : ListNode<Z7EffectBinaryData, 0>(), mPlatform(other.mPlatform), mVariance(other.mVariance) {}
  virtual ~Z7EffectBinaryData() = default;
  // The description of the complete object's own class.
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const = 0;
  // A new effect of this variant for its binary; null when the class makes
  // none.
  virtual Z7Effect* CreateEffect(Z7EffectBinary& owner);
  virtual int32_t GetVideoMemorySize() const { return 0; }

  int32_t mPlatform;    // the variant's platform index
  ULong32 mVariance{0}; // the variance word of the variant
};

// The Cg family of compiled data: passes, sampler states and the union of
// the parameters they read. Reflection reads and writes existing objects of
// it but never makes one (its New answers null).
class Z7EffectBinaryDataCg : public Z7EffectBinaryData {
public:
  static constexpr char kMetaTypeName[] = "class Z7EffectBinaryDataCg";
  static void InitMetaClassDescription(MetaClassDescription& description);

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

  // The sampler state of one parameter: both words start as the device's
  // default sampler block.
  struct SamplerState {
    static constexpr char kMetaTypeName[] = "class Z7EffectBinaryDataCg::SamplerState";
    static void InitMetaClassDescription(MetaClassDescription& description);

    int32_t mParameter = 0;
    Z7SamplerStateBlock mStateBlock = Z7SamplerStateBlock::Default();
    Z7SamplerStateBlock mStateMask = Z7SamplerStateBlock::Default();
  };

  // One pass: its programs, declarations, parameter tables and states. A
  // copy is deep (buffers and arrays copied).
  struct Pass {
    static constexpr char kMetaTypeName[] = "class Z7EffectBinaryDataCg::Pass";
    static void InitMetaClassDescription(MetaClassDescription& description);

    BinaryBuffer mVertexProgram;
    BinaryBuffer mFragmentProgram;
    Z7VertexDeclaration mVertexDecl;
    DCArray<ParameterLocation> mVertexParameters;
    DCArray<ParameterLocation> mFragmentParameters;
    DCArray<ParameterOffsets> mFragmentParameterOffsets;
    // Both blocks start as the device's default block.
    Z7RenderStateBlock mStateBlock = Z7RenderStateBlock::Default();
    Z7RenderStateBlock mStateMask = Z7RenderStateBlock::Default();
    Z7EffectParameters mParameters;
    DArray<unsigned int> mFragmentOffsets;
    ULong32 mNeededInterface{0};
  };

  explicit Z7EffectBinaryDataCg(int32_t platform) : Z7EffectBinaryData(platform) {}
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  DCArray<Pass> mPasses;
  DCArray<SamplerState> mSamplerState;
  Z7EffectParameters mParameters;
};

// The compiled data of the Direct3D shader path: the Cg family's fields on
// platform 2; it makes Z7HlslEffect_D3D effects (Z7Effect.h).
class Z7EffectBinaryDataHlsl_D3D : public Z7EffectBinaryDataCg {
public:
  static constexpr char kMetaTypeName[] = "class Z7EffectBinaryDataHlsl_D3D";
  static constexpr int32_t kPlatform = 2;
  static void InitMetaClassDescription(MetaClassDescription& description);

  Z7EffectBinaryDataHlsl_D3D() : Z7EffectBinaryDataCg(kPlatform) {}
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  Z7Effect* CreateEffect(Z7EffectBinary& owner) override;
};
