#pragma once
// A compiled effect binary (extension "z7fxb"): everything compiled for one
// effect type at one feature word and quality index, as a list of variants
// (one per variance word). At run time it also owns the effects made from
// its variants and a cache from requested variance words to them. Main
// thread only.
#include "core/LinkedList.h"
#include "core/Long32.h"
#include "render/device/Z7EffectBinaryData.h"
#include "render/device/Z7RenderResource.h"

#include <cstdint>
#include <map>

struct MetaClassDescription;
struct MetaMemberDescription;
class HandleObjectInfo;
class Z7Effect;

class Z7EffectBinary : public Z7RenderResource {
public:
  static constexpr char kMetaTypeName[] = "class Z7EffectBinary";

  Z7EffectBinary();
  // A binary the engine builds: version 1, hash 0 until written.
  Z7EffectBinary(int32_t effect, uint32_t features, int32_t quality);
  // Copies the compiled data, each through its own description; the copy
  // has no owner, no effects and an empty cache.
  Z7EffectBinary(const Z7EffectBinary& other);
  Z7EffectBinary& operator=(const Z7EffectBinary&) = delete;
  ~Z7EffectBinary() override;

  static void InitMetaClassDescription(MetaClassDescription& description);
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  static int MetaOperation_SetHandle(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  // Drops the effects and the cache (their shaders go with them); a binary
  // without compiled data asks its owner to load it again.
  void OnDeviceLost() override;

  // The effect for a requested variance word: from the cache, else made
  // from the variant that the normalised word names; null when none.
  Z7Effect* FindOrCreateEffect(uint32_t variance);

  // Takes ownership; the variant joins the list's tail.
  void AddData(Z7EffectBinaryData* data) { mData.PushBack(data); }
  const LinkedList<Z7EffectBinaryData, 0>& GetData() const { return mData; }
  const LinkedList<Z7Effect, 0>& GetEffects() const { return mEffects; }
  size_t GetCacheSize() const { return mVariantCache.size(); }
  HandleObjectInfo* GetOwner() const { return mpOwner; }

  ULong32 mStateCrc{0};
  int32_t mVersion = 0;
  int32_t mEffectType = 0;
  ULong32 mEffectFeatures{0};
  int32_t mEffectTechnique = 0;

private:
  void DropEffects();

  LinkedList<Z7EffectBinaryData, 0> mData;
  HandleObjectInfo* mpOwner = nullptr;
  LinkedList<Z7Effect, 0> mEffects;
  // Does not own its values; several keys may name one effect.
  std::map<uint32_t, Z7Effect*> mVariantCache;
};
