/*
 * Builds the reflection descriptions of the root animated-value class, the keyframed interface,
 * script enums and phoneme keys, and holds helpers that the compressed-track readers share.
 * KeyDataBuffer checks a track's byte requests against the declared block before Allocate carves
 * them out, and it records only the first reason a file is refused. Phoneme keys get three meta
 * operations: text parsing under the C numeric locale, exact field-by-field equality, and a text
 * form that always fails. The root description points at a function table that can destroy and
 * delete values but never makes one.
 */
#include "animation/values/AnimatedValue.h"

#include "animation/values/KeyframedValue.h"
#include "animation/values/PhonemeKey.h"
#include "animation/values/ScriptEnum.h"
#include "animation/values/ValueTypes.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace {

// Constexpr so that kDefaultContributions below can be constinit; every one of the weights is 1.
constexpr std::array<float, kDefaultContributionCount> MakeUnitWeights() {
  std::array<float, kDefaultContributionCount> weights{};
  for (float& w : weights) w = 1.0f;
  return weights;
}

// Abstract: New answers null, Construct and CopyConstruct do nothing.
void DeleteValue(void* object) { delete static_cast<AnimationValueInterfaceBase*>(object); }
// Runs the virtual destructor in place without freeing the memory, unlike DeleteValue above.
void DestroyValue(void* object) { static_cast<AnimationValueInterfaceBase*>(object)->~AnimationValueInterfaceBase(); }

constexpr MetaClassFunctionTable kBaseFunctions{nullptr,         DeleteValue,  MetaConstructNothing,
                                                MetaCopyNothing, DestroyValue, nullptr};

} // namespace

// Constinit makes the array a compile-time constant, so code in other units that runs during
// static start-up already sees the 1s.
constinit const std::array<float, kDefaultContributionCount> kDefaultContributions = MakeUnitWeights();

void AnimationValueInterfaceBase::InitMetaClassDescription(MetaClassDescription& d) {
  // Static and sized to the two rows below, because the description keeps pointing at these
  // records after this call returns.
  static constinit MetaMemberDescription sMembers[2]{};
  d.mpFunctions = &kBaseFunctions;
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mName", int32_t(offsetof(AnimationValueInterfaceBase, mName)), GetMetaClassDescription<Symbol>},
       MetaMemberRow{"mFlags", int32_t(offsetof(AnimationValueInterfaceBase, mFlags)), GetMetaClassDescription<int>}});
}

void AnimationValueInterfaceBase::CollectNames(Set<Symbol>& names) const {
  if (!(mFlags & kFlagNoCollectNames)) names.insert(mName);
}

bool KeyDataBuffer::Reserve(std::initializer_list<uint64_t> pieces) {
  if (!mpBase) {
    Refuse("compressed keys in a file without key data");
    return false;
  }
  // Summed in 64 bits from what is already used, with each piece rounded up to 4 as Allocate will
  // round it. For example, mUsed 8 and pieces {5, 4} need 8 + 8 + 4 = 20 bytes, so mSize must be
  // at least 20.
  uint64_t total = mUsed;
  for (uint64_t n : pieces) total += (n + 3) & ~uint64_t(3);
  if (total > mSize) {
    Refuse("key data past the declared size");
    return false;
  }
  return true;
}

void KeyDataBuffer::Refuse(const char* why) {
  // Only the first reason is kept, so the warning names the earliest failure; the stream is failed
  // on every refusal.
  if (!mpRefusal) mpRefusal = why;
  if (mpStream) mpStream->SetError();
}

void AnimationValueInterfaceBase::SerializeIn(KeyDataBuffer& buffer, uint16_t) {
  // With no stream there is nothing to read from, and the value is left unchanged.
  if (!buffer.mpStream) return;
  PerformMetaOperation(GetObject(), GetConcreteMetaClassDescription(), nullptr, eMetaOperation_Serialize,
                       buffer.mpStream);
}

MetaClassDescription* AnimationValueInterfaceBase::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<AnimationValueInterfaceBase>();
}

void AnimationValueInterfaceBase::SortMixerValues() {
  if (!GetMixer()) mFlags &= ~kFlagMixerDirty;
}

MetaClassDescription* KeyframedValueInterface::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<KeyframedValueInterface>();
}

MetaEnumDescription* KeyTangentModeValues() {
  // Static and sized to the five values listed below.
  static constinit MetaEnumDescription sValues[5]{};
  // Prepended as they are made: the last declared value comes first.
  return SetMetaEnumValues(sValues, {{"eTangentFlat", eTangentFlat},
                                     {"eTangentSmooth", eTangentSmooth},
                                     {"eTangentKnot", eTangentKnot},
                                     {"eTangentStepped", eTangentStepped},
                                     {"eTangentUnknown", eTangentUnknown}});
}

float ReciprocalKeyGap(float time, float nextTime) {
  const float gap = nextTime - time;
  // Keys closer together than 0.0001 answer 0 instead of a huge reciprocal. For example, times 1.0
  // and 1.5 give 2.0, while 1.0 and 1.00005 give 0.
  return gap > 0.0001f ? 1.0f / gap : 0.0f;
}

HandleBase& InterpolateHandle(HandleBase& result, const HandleBase&, const HandleBase& second, float) {
  // Handles are not blended: the result always takes the second handle's object, whatever the
  // fraction, and the first handle is not read.
  result.Clear();
  result.SetObject(second.GetHandleObjectInfo());
  return result;
}

void ScriptEnum::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(ScriptEnum, mCurValue)});
}

bool PhonemeKey::FromText(const char* text) {
  char name[256] = {};
  float times[3] = {0.0f, 0.0f, 0.0f};
  float contribution = 1.0f;
  // Keys are written with a '.' whatever the user's locale says.
  static const locale_t sNumericC = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
  // uselocale switches only the calling thread, and the previous locale is restored right after
  // the scan. If the C locale could not be created, the text is read under the current locale.
  const locale_t old = sNumericC ? uselocale(sNumericC) : locale_t(0);
  // %255s leaves room for the terminator in the 256-byte name. Numbers that are missing keep the
  // defaults above, so "AA 0.1" sets fade-in 0.1, hold and fade-out 0, and contribution 1.
  const int read = std::sscanf(text, "%255s %f %f %f %f", name, &times[0], &times[1], &times[2], &contribution);
  if (sNumericC) uselocale(old);
  // If no name was read (empty or blank text), the key is left untouched and the call fails.
  if (read < 1) return false;
  mPhoneme = Symbol(name);
  mFadeInTime = times[0];
  mHoldTime = times[1];
  mFadeOutTime = times[2];
  mTargetContribution = contribution;
  return true;
}

bool PhonemeKey::operator==(const PhonemeKey& other) const {
  // Every field is compared with plain ==, with no tolerance, so keys differing by any rounding
  // are unequal.
  return mPhoneme == other.mPhoneme && mFadeInTime == other.mFadeInTime && mHoldTime == other.mHoldTime &&
         mFadeOutTime == other.mFadeOutTime && mTargetContribution == other.mTargetContribution;
}

namespace {

int PhonemeKeyFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // userData must be the String to parse; without it the operation fails.
  if (!userData) return eMetaOpFailed;
  return static_cast<PhonemeKey*>(object)->FromText(static_cast<const String*>(userData)->c_str()) ? eMetaOpDone
                                                                                                   : eMetaOpFailed;
}

int PhonemeKeyEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  // The other key arrives through the record; if the record or its key is missing, the operation
  // fails and mbEqual is not written.
  if (!record || !record->mpOther) return eMetaOpFailed;
  record->mbEqual = *static_cast<const PhonemeKey*>(object) == *static_cast<const PhonemeKey*>(record->mpOther);
  return eMetaOpDone;
}

// A key has no text form.
int PhonemeKeyToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpFailed; }

} // namespace

void PhonemeKey::InitMetaClassDescription(MetaClassDescription& d) {
  // Static and sized to the five members and three operations installed below.
  static constinit MetaMemberDescription sMembers[5]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(PhonemeKey, mPhoneme), META_MEMBER(PhonemeKey, mFadeInTime), META_MEMBER(PhonemeKey, mHoldTime),
       META_MEMBER(PhonemeKey, mFadeOutTime), META_MEMBER(PhonemeKey, mTargetContribution)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_FromString, PhonemeKeyFromString},
                         {eMetaOperation_Equivalence, PhonemeKeyEquivalence},
                         {eMetaOperation_ToString, PhonemeKeyToString}});
}
