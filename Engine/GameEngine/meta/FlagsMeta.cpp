/*
 * Builds the Flags description by hand: it fills one member record and two operation nodes, then
 * links each node into the description.
 */
#include <cstddef>

#include "core/Flags.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaTypes.h"

namespace {

// Only an int converts: its 32 bits become the word.
int FlagsConvertFrom(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (!record || !record->mpFromObject || record->mpFromType != GetMetaClassDescription<int>()) return eMetaOpFailed;
  // Assigned as an int32, so the word takes the int's bits unchanged: -1 sets every bit.
  static_cast<Flags*>(object)->mFlags = *static_cast<const int32_t*>(record->mpFromObject);
  return eMetaOpDone;
}

int FlagsOperation4(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpDone; }

} // namespace

void Flags::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sFlags{};
  static constinit MetaOperationDescription sOps[2]{};
  d.mFlags |= MetaFlag_NoBlock;
  // The record is filled positionally with the name, the offset of mFlags, d itself and the int
  // type's getter.
  sFlags = {"mFlags", int32_t(offsetof(Flags, mFlags)), 0, &d, nullptr, nullptr, nullptr,
            GetMetaClassDescription<int>, nullptr};
  d.mpMembers = &sFlags;
  sOps[0] = {eMetaOperation_ConvertFrom, FlagsConvertFrom, nullptr};
  sOps[1] = {4, FlagsOperation4, nullptr};
  // The nodes are static because d keeps their addresses after InstallOperation links them in.
  for (MetaOperationDescription& node : sOps) d.InstallOperation(&node);
}
