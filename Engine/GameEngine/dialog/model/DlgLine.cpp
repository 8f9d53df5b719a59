/*
 * Gives DlgLine and DlgLineCollection their meta descriptions, a line lookup and a reset. A line
 * is described by its UID::Owner base and its language proxy. Its equivalence is handled by
 * LineEquivalence, which reads the other line from the EquivalenceRecord. The collection is
 * described by its generator base and its map from id to line.
 */
#include "dialog/model/DlgLine.h"

#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"

namespace {

// Fails with no record or no other object. Otherwise it sets mbEqual and returns done, even when
// the lines differ, so callers must read mbEqual rather than the return value.
int LineEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (!record || !record->mpOther) return eMetaOpFailed;
  const auto& line = *static_cast<const DlgLine*>(object);
  const auto& other = *static_cast<const DlgLine*>(record->mpOther);
  record->mbEqual = line.miUniqueID == other.miUniqueID && line.mLangResProxy.mID == other.mLangResProxy.mID;
  return eMetaOpDone;
}

} // namespace

MetaClassDescription* DlgLine::GetConcreteMetaClassDescription() const { return GetMetaClassDescription<DlgLine>(); }

void DlgLine::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<DlgLine, UID::Owner>("Baseclass_UID::Owner"), META_MEMBER(DlgLine, mLangResProxy)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Equivalence, LineEquivalence}});
}

MetaClassDescription* DlgLineCollection::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgLineCollection>();
}

void DlgLineCollection::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<DlgLineCollection, UID::Generator>("Baseclass_UID::Generator"),
                  META_MEMBER(DlgLineCollection, mLines)});
}

DlgLine* DlgLineCollection::GetLine(int32_t id) {
  // lower_bound plus a key check gives an exact lookup. With keys 3 and 7, id 5 lands on 7, which
  // differs from 5, so the result is null.
  auto it = mLines.lower_bound(id);
  return it != mLines.end() && it->first == id ? &it->second : nullptr;
}

void DlgLineCollection::Clear() {
  // The lines are dropped first, then the generator is reset.
  mLines.clear();
  Reset();
}
