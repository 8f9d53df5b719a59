/*
 * Supplies the reflection data for the animated-value root: a function table that can delete or
 * destroy values but never create them, a member list of mName and mFlags by offset, the
 * tangent-mode names shared by every key description, and the gap rule that
 * KeyframedValue::FixUpKeys applies to each pair of neighbouring keys.
 */
#include "animation/AnimatedValue.h"

namespace {

// Abstract: New answers null, Construct and CopyConstruct do nothing.
void ConstructNothing(void*) {}
void CopyNothing(void*, const void*) {}
// Deletes through the root pointer; the virtual destructor runs the concrete class's destructor.
void DeleteValue(void* object) { delete static_cast<AnimationValueInterfaceBase*>(object); }
// Ends the object's life in place without freeing its storage.
void DestroyValue(void* object) { static_cast<AnimationValueInterfaceBase*>(object)->~AnimationValueInterfaceBase(); }

constexpr MetaClassFunctionTable kBaseFunctions{nullptr,     DeleteValue,  ConstructNothing,
                                                CopyNothing, DestroyValue, nullptr};

} // namespace

void AnimationValueInterfaceBase::InitMetaClassDescription(MetaClassDescription& d) {
  // Sized to the two rows passed below; a new member needs a larger array.
  static constinit MetaMemberDescription sMembers[2]{};
  d.mpFunctions = &kBaseFunctions;
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mName", int32_t(offsetof(AnimationValueInterfaceBase, mName)), GetMetaClassDescription<Symbol>},
       MetaMemberRow{"mFlags", int32_t(offsetof(AnimationValueInterfaceBase, mFlags)), GetMetaClassDescription<int>}});
}

MetaEnumDescription* KeyTangentModeValues() {
  // One slot per KeyTangentMode value.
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
  // Keys at 1.0 and 1.5 give a gap of 0.5 and a reciprocal of 2.0; equal, reversed or nearly equal
  // times (gap at most 0.0001) give 0 rather than a huge or negative rate.
  return gap > 0.0001f ? 1.0f / gap : 0.0f;
}
