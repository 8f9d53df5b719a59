#pragma once
// The drawable form of one compiled variant: passes of a vertex and a pixel
// shader with the tables that place every shader parameter in their
// constant registers or samplers, the pass's render state and the
// interfaces it needs. Z7HlslEffect_D3D is the Direct3D implementation.
// Parameter setters write shadow registers; EndParameterBlock uploads one
// interface slot's range at a time. Textures and sampler states reach the
// device only where they differ from what a stage holds. Main thread only.
#include "Platform/Direct3D/D3D9.h"
#include "core/LinkedList.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7EffectParameterRegistry.h"

#include <cstdint>
#include <vector>

class Z7Texture;
class Z7EffectBinary;
class Z7EffectParameterInterface;
struct Z7RenderInst;
struct Color;
struct Vector3;
class Z7EffectBinaryDataHlsl_D3D;

class Z7Effect : public ListNode<Z7Effect, 0> {
public:
  Z7Effect(int32_t effect, uint32_t variance) : mEffectType(effect), mVariance(variance) {}
  Z7Effect(const Z7Effect&) = delete;
  Z7Effect& operator=(const Z7Effect&) = delete;
  virtual ~Z7Effect() = default;

  // A setter answers true when the current pass reads the parameter.
  virtual bool SetFloat(int, float) { return false; }
  virtual bool SetVector(int, const float*) { return false; }
  virtual bool SetVectorArray(int, int, const float*) { return false; }
  // Sixteen floats in memory order (four registers).
  virtual bool SetMatrix(int, const float*) { return false; }
  virtual bool SetMatrixArray(int, int, const float*) { return false; }
  virtual bool SetTexture(int, Z7Texture*) { return false; }
  virtual int CountPasses() = 0;
  virtual int GetPassCount() = 0;
  virtual void End() = 0;
  virtual void BeginPass(int pass) = 0;
  virtual void ClosePass() = 0;
  virtual void BeginParameterBlock(int) {}
  virtual void EndParameterBlock(int) {}
  virtual bool IsValid() = 0;
  virtual void OnCreated() {}
  // Draws one render instance in the current pass: its interfaces, its
  // render state, its vertex array, then its draw nodes.
  virtual void DrawInstance(Z7RenderInst& instance, int passList) = 0;

  // Raises red, green and blue to the power 2.2 first when the device runs
  // gamma-correct and the colour is not marked linear.
  bool SetColor(int parameter, const Color& color, bool isLinear);
  bool SetVector3(int parameter, const Vector3& v, float w);
  // Nothing for a null texture.
  bool SetTextureIfAny(int parameter, Z7Texture* texture);
  // Writes each slot the mask needs whose hash differs from the one last
  // written in this pass; true when one was.
  bool ApplyParameterInterfaces(Z7RenderInst& instance, const Z7EffectParameters& parameters, uint32_t needed);
  // Closes the pass and forgets what each slot last wrote.
  void EndPass();

  // What each interface slot last wrote during the current pass
  // (program-wide).
  struct AppliedSlots {
    uint32_t mHash[8] = {};
    const Z7EffectParameterInterface* mpInterface[8] = {};
  };
  static AppliedSlots& Applied();

  int32_t GetEffectType() const { return mEffectType; }
  uint32_t GetVariance() const { return mVariance; }
  uint32_t GetFeatures() const { return mEffectFeatures; }

protected:
  int32_t mEffectType;
  uint32_t mVariance;
  uint32_t mEffectFeatures = 0;
};

class Z7HlslEffect_D3D : public Z7Effect {
public:
  static constexpr int kParameterCount = Z7EffectParameterRegistry::kCount;
  static constexpr int kTextureCount =
      Z7EffectParameterRegistry::kLastTexture - Z7EffectParameterRegistry::kFirstTexture + 1;
  static constexpr int kShadowRegisters = 512;
  static constexpr int kStageCount = 16;
  static constexpr uint32_t kUnknownSamplerState = 0xFFFFFFFFu;
  using Range = Z7EffectParameterRegistry::Range;

  struct Pass {
    Pass();
    Pass(Pass&& other) noexcept;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass();
    void ReleaseShaders();

    plat::d3d9::VertexShader* mpVertexShader = nullptr;
    plat::d3d9::PixelShader* mpPixelShader = nullptr;
    uint32_t mStreamFlags = 0;
    int32_t mVertexRegisters[kParameterCount];
    int32_t mPixelRegisters[kParameterCount];
    Range mVertexRanges[Z7EffectParameterRegistry::kSlotCount];
    Range mPixelRanges[Z7EffectParameterRegistry::kSlotCount];
    Z7RenderStateBlock mStateBlock;
    Z7RenderStateBlock mStateMask;
    Z7EffectParameters mParameters;
    uint32_t mNeededInterface = 0;
    uint8_t mbFixedFunctionFog = 0;
  };

  // The program-wide Direct3D effect state: the constant shadows and what
  // each sampler stage holds.
  struct GlobalState {
    float mVertexShadow[kShadowRegisters][4] = {};
    float mPixelShadow[kShadowRegisters][4] = {};
    bool mbVertexDirty = false, mbPixelDirty = false;
    Z7Texture* mStageTexture[kStageCount] = {};
    uint32_t mStageState[kStageCount] = {};
    // Set when the effect system is (re)initialised: the next binding
    // forgets every stage.
    bool mbSamplerCacheStale = true;
    const void* mpLastVertexArray = nullptr;
    uint32_t mLastStreamFlags = 0;
  };
  static GlobalState& Global() { return sGlobal; }
  static void MarkSamplerCacheStale() { sGlobal.mbSamplerCacheStale = true; }

  Z7HlslEffect_D3D(int32_t effect, uint32_t variance);
  ~Z7HlslEffect_D3D() override;
  // Creation from a variant of a binary: shaders, register tables, ranges,
  // the fog rule and the sampler words.
  static Z7HlslEffect_D3D* Create(const Z7EffectBinaryDataHlsl_D3D& variant, const Z7EffectBinary& owner);

  bool SetFloat(int parameter, float value) override;
  bool SetVector(int parameter, const float* value) override;
  bool SetVectorArray(int parameter, int count, const float* rows) override;
  bool SetMatrix(int parameter, const float* matrix) override;
  bool SetMatrixArray(int parameter, int count, const float* matrices) override;
  bool SetTexture(int parameter, Z7Texture* texture) override;
  int CountPasses() override { return int(mPasses.size()); }
  int GetPassCount() override { return int(mPasses.size()); }
  void End() override;
  void BeginPass(int pass) override;
  void ClosePass() override;
  void BeginParameterBlock(int slot) override;
  void EndParameterBlock(int slot) override;
  bool IsValid() override;
  void DrawInstance(Z7RenderInst& instance, int passList) override;

  // Binds texture to stage for the parameter; the unchanged texture costs
  // one compare.
  static void SetSampler(const Z7HlslEffect_D3D& effect, int parameter, uint32_t stage, Z7Texture* texture) {
    GlobalState& g = sGlobal;
    if (!g.mbSamplerCacheStale && stage < uint32_t(kStageCount) && g.mStageTexture[stage] == texture) return;
    BindSampler(effect, parameter, stage, texture);
  }

  const std::vector<Pass>& GetPasses() const { return mPasses; }
  const Pass* GetCurrentPass() const { return mpCurrentPass; }
  uint32_t GetSamplerWord(int parameter) const {
    return mSamplerWords[parameter - Z7EffectParameterRegistry::kFirstTexture];
  }
  uint32_t GetSamplerMask(int parameter) const {
    return mSamplerMasks[parameter - Z7EffectParameterRegistry::kFirstTexture];
  }
  uint32_t GetUsedSamplers() const { return mUsedSamplers; }

private:
  static void BindSampler(const Z7HlslEffect_D3D& effect, int parameter, uint32_t stage, Z7Texture* texture);
  template <class Write>
  bool WriteRegisters(int parameter, int registers, Write write);

  static GlobalState sGlobal;

  std::vector<Pass> mPasses;
  uint32_t mSamplerWords[kTextureCount];
  uint32_t mSamplerMasks[kTextureCount];
  Pass* mpCurrentPass = nullptr;
  const Range* mpVertexRange = nullptr;
  const Range* mpPixelRange = nullptr;
  mutable uint32_t mUsedSamplers = 0;
};
