/*
 * Implements the effect binary's life cycle: copying and freeing its variants through reflection,
 * building effects on demand, and reading and writing its file. FindOrCreateEffect looks up
 * mVariantCache under the requested word, then under the word NormalizeFeatures yields. Failing
 * both, it asks the effect manager, then falls back to the variant whose mVariance matches.
 * mEffects owns each effect made; the cache only points to it. The file holds the reflected
 * members, a 4-byte count, then one block per variant: a type Symbol followed by that type's own
 * serialized data.
 */
#include "render/device/Z7EffectBinary.h"

#include "core/ConsoleHook.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "meta/StringMeta.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectManager.h"
#include "resource/HandleObjectInfo.h"

namespace {

// The concrete object behind a variant and its own description.
void* ConcreteObject(Z7EffectBinaryData* data, MetaClassDescription*& type) {
  // The concrete description must be paired with the most-derived object's address, which
  // dynamic_cast to void* gives.
  type = data->GetConcreteMetaClassDescription();
  return dynamic_cast<void*>(data);
}

void DeleteData(Z7EffectBinaryData* data) { delete data; }

} // namespace

Z7EffectBinary::Z7EffectBinary() = default;

Z7EffectBinary::Z7EffectBinary(int32_t effect, uint32_t features, int32_t quality)
    : mStateCrc(0), mVersion(1), mEffectType(effect), mEffectFeatures(features), mEffectTechnique(quality) {}

Z7EffectBinary::Z7EffectBinary(const Z7EffectBinary& other)
    : Z7RenderResource(other),
      mStateCrc(other.mStateCrc),
      mVersion(other.mVersion),
      mEffectType(other.mEffectType),
      mEffectFeatures(other.mEffectFeatures),
      mEffectTechnique(other.mEffectTechnique) {
  // Used to turn each copy back into a Z7EffectBinaryData pointer for the list.
  MetaClassDescription* base = GetMetaClassDescription<Z7EffectBinaryData>();
  for (Z7EffectBinaryData* data = other.mData.GetHead(); data; data = data->mpNext) {
    MetaClassDescription* type = nullptr;
    const void* source = ConcreteObject(data, type);
    // New then CopyConstruct over the fresh object keeps one allocation
    // that the virtual destructor frees.
    void* copy = type->New();
    // A type whose New yields null is left out of the copy.
    if (!copy) continue;
    type->Destroy(copy);
    type->CopyConstruct(copy, source);
    // Only a copy that converts to the base class joins the list.
    if (auto* typed = static_cast<Z7EffectBinaryData*>(type->CastToBaseClass(copy, base))) mData.PushBack(typed);
  }
}

Z7EffectBinary::~Z7EffectBinary() {
  // Removes from the head until the list is empty, deleting each variant through its virtual
  // destructor.
  while (Z7EffectBinaryData* data = mData.GetHead()) {
    mData.Remove(data);
    DeleteData(data);
  }
  DropEffects();
}

void Z7EffectBinary::DropEffects() {
  // Cleared before the effects are deleted, since its values point into mEffects.
  mVariantCache.clear();
  while (Z7Effect* effect = mEffects.GetHead()) {
    mEffects.Remove(effect);
    delete effect;
  }
}

void Z7EffectBinary::OnDeviceLost() {
  // A binary with no owner (one never given a handle, such as a copy) keeps its effects.
  if (!mpOwner) return;
  DropEffects();
  // Reset because FindOrCreateEffect adds each variant's size again as effects are remade.
  SetVideoMemorySize(0);
  if (mData.GetCount() == 0) mpOwner->Load(String());
}

Z7Effect* Z7EffectBinary::FindOrCreateEffect(uint32_t variance) {
  // First lookup under the word exactly as requested.
  if (const auto hit = mVariantCache.find(variance); hit != mVariantCache.end()) return hit->second;
  uint32_t features = mEffectFeatures, normalized = variance;
  // Both features and normalized may be changed in place.
  Z7EffectManager::NormalizeFeatures(mEffectType, mEffectTechnique, features, normalized);
  if (const auto hit = mVariantCache.find(normalized); hit != mVariantCache.end()) {
    // Aliases the requested word to the same effect, so the next request for it hits at the first
    // lookup.
    mVariantCache.emplace(variance, hit->second);
    return hit->second;
  }
  // The manager is asked first; the binary's own variants are used only when it returns null.
  Z7Effect* effect = Z7EffectManager::CreateEffect(mEffectType, mEffectTechnique, features, normalized);
  if (!effect) {
    Z7EffectBinaryData* data = mData.GetHead();
    while (data && uint32_t(data->mVariance) != normalized) data = data->mpNext;
    if (!data) return nullptr;
    AddVideoMemorySize(data->GetVideoMemorySize());
    effect = data->CreateEffect(*this);
    if (!effect) return nullptr;
  }
  // Called once per new effect, before it is listed or cached.
  effect->OnCreated();
  mEffects.PushBack(effect);
  // Cached under the requested word only. The normalised-word lookup hits only if some earlier
  // request asked for that word directly.
  mVariantCache.emplace(variance, effect);
  return effect;
}

// ---------------------------------------------------------------- the file

namespace {

// An entry is at least its block's size word and a Symbol.
uint32_t MinEntryBytes(const MetaStream& s) { return 4 + 8 + (s.CarriesDebugStrings() ? 4 : 0); }

// The block wraps symbol and data so a reader can skip a type it does not know.
void WriteEntry(MetaStream& s, Z7EffectBinaryData& data) {
  MetaClassDescription* type = nullptr;
  void* object = ConcreteObject(&data, type);
  s.BeginBlock();
  // The concrete type's symbol, so the reader recreates the same class.
  Symbol name = type->GetTypeSymbol();
  SerializeSymbol(&name, nullptr, nullptr, &s);
  PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &s);
  s.EndBlock();
}

// One entry; false when the stream broke inside it.
bool ReadEntry(MetaStream& s, Z7EffectBinary& binary) {
  s.BeginBlock();
  Symbol name;
  SerializeSymbol(&name, nullptr, nullptr, &s);
  MetaClassDescription* base = GetMetaClassDescription<Z7EffectBinaryData>();
  // After a stream error no class is looked up, and the entry goes down the skip path.
  MetaClassDescription* type = s.HasError() ? nullptr : MetaClassDescription::FindBySymbol(name);
  // Only a class of compiled data may be made from a file's name.
  void* object = type && type != base && type->IsDerivedFrom(base) ? type->New() : nullptr;
  auto* data = object ? static_cast<Z7EffectBinaryData*>(type->CastToBaseClass(object, base)) : nullptr;
  if (!data) {
    // An object that does not convert to the base is freed through its own description.
    if (object) type->Delete(object);
    if (!s.HasError()) {
      const char* effect = Z7EffectManager::GetEffectName(binary.mEffectType);
      ConsoleHookPrint(0, "Render",
                       (String("In Effect ") + effect + ", Unrecognized Z7EffectData '" + "" + "'\n").c_str());
    }
    // Skips the unknown data. The result is true while the stream is sound, so the following
    // entries are still read.
    s.SkipToBlockEnd();
    s.EndBlock();
    return !s.HasError();
  }
  MetaClassDescription* own = nullptr;
  void* concrete = ConcreteObject(data, own);
  const int result = PerformMetaOperation(concrete, own, nullptr, eMetaOperation_Serialize, &s);
  // False when the read did not end at the block's end.
  const bool inside = s.EndBlock();
  if (result == eMetaOpFailed || !inside || s.HasError()) {
    // A partly read variant is deleted and the caller's loop stops.
    DeleteData(data);
    return false;
  }
  // Variants are appended in file order.
  binary.AddData(data);
  return true;
}

} // namespace

int Z7EffectBinary::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                            void* userData) {
  auto& b = *static_cast<Z7EffectBinary*>(object);
  auto& s = *static_cast<MetaStream*>(userData);
  if (s.IsWriting()) {
    // Computed before the members are written, so the file carries the current catalogue hash.
    b.mStateCrc = Z7EffectManager::ComputeCatalogueHash();
    ::MetaOperation_Serialize(object, type, member, userData);
    uint32_t count = uint32_t(b.mData.GetCount());
    s.WriteBytes(&count, 4);
    for (Z7EffectBinaryData* data = b.mData.GetHead(); data; data = data->mpNext) WriteEntry(s, *data);
    return eMetaOpDone;
  }
  ::MetaOperation_Serialize(object, type, member, userData);
  ConsoleHookPrint(2, nullptr, (s.GetName() + "...\n").c_str());
  uint32_t count = 0;
  // With no readable count the binary ends with no variants. Each further entry needs at least
  // MinEntryBytes: 12 bytes, or 16 when the stream carries debug strings.
  if (s.HasError() || s.ReadBytes(&count, 4) != 4) return eMetaOpDone;
  // The count is the file's word: entries are read while bytes for one
  // remain, so a forged count cannot make the loop outrun the file.
  for (uint32_t i = 0; i < count && s.GetBytesLeft() >= MinEntryBytes(s); ++i)
    if (!ReadEntry(s, b)) break;
  return eMetaOpDone;
}

int Z7EffectBinary::MetaOperation_SetHandle(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
  auto& b = *static_cast<Z7EffectBinary*>(object);
  auto* info = static_cast<HandleObjectInfo*>(userData);
  // Stored even when null; OnDeviceLost uses it to decide whether to act.
  b.mpOwner = info;
  // Sizes are reported only once effects have been made and counted video memory.
  if (info && b.GetVideoMemorySize() != 0) {
    info->SetHeapSizeKB(sizeof(Z7EffectBinary));
    info->SetVramSizeKB(uint64_t(b.GetVideoMemorySize()));
  }
  return eMetaOpDone;
}

void Z7EffectBinary::InitMetaClassDescription(MetaClassDescription& d) {
  // Function-local statics, so the descriptions they hold outlive every call.
  static constinit MetaMemberDescription sMembers[5]{};
  static constinit MetaOperationDescription sOps[2]{};
  d.mpFileExtension = "z7fxb";
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Z7EffectBinary, mStateCrc), META_MEMBER(Z7EffectBinary, mVersion),
                  META_MEMBER(Z7EffectBinary, mEffectType), META_MEMBER(Z7EffectBinary, mEffectFeatures),
                  META_MEMBER(Z7EffectBinary, mEffectTechnique)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, Z7EffectBinary::MetaOperation_Serialize},
                         {eMetaOperation_SetHandle, Z7EffectBinary::MetaOperation_SetHandle}});
  // Declares 4 bytes as this operation's least serialized size.
  MetaDeclareMinSerializedBytes(Z7EffectBinary::MetaOperation_Serialize, 4, true);
}
