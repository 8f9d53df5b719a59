/*
 * Describes the lookup map and its per-dialog id sets for serialization, and answers which dialog
 * owns a line id. FindDatabaseForID gets the game map through its handle and picks a dialog with
 * FindDlgForID. It then hands that dialog to the dialog hook, which yields the dialog's language
 * database.
 */
#include "language/LanguageLookupMap.h"

#include "language/LanguageDB.h"
#include "language/LanguageHooks.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"

template <>
void TRange<ULong32>::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(TRange<ULong32>, min), META_MEMBER(TRange<ULong32>, max)});
}

void LanguageLookupMap::DlgIDSet::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(DlgIDSet, mIDRange), META_MEMBER(DlgIDSet, mAdditionalIDs), META_MEMBER(DlgIDSet, mhDlg)});
}

void LanguageLookupMap::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  d.mpFileExtension = "llm";
  SetMetaMembers(d, sMembers, {META_MEMBER(LanguageLookupMap, mIDSets)});
}

Handle<LanguageLookupMap> LanguageLookupMap::GetGameLookupMap() {
  return Handle<LanguageLookupMap>(String(kGameLookupMapName));
}

Handle<Dlg> LanguageLookupMap::FindDlgForID(uint32_t id) const {
  Handle<Dlg> result;
  for (int32_t i = 0; i < mIDSets.mSize; ++i) {
    const DlgIDSet& set = mIDSets[i];
    // Ranges are inclusive: a set 100..199 matches both 100 and 199. A matching dialog that is not
    // loaded is remembered, and the scan goes on in search of a loaded one.
    if (id < set.mIDRange.min || id > set.mIDRange.max) continue;
    result = set.mhDlg;
    if (result.IsLoaded()) return result;
  }
  for (int32_t i = 0; i < mIDSets.mSize; ++i) {
    const DlgIDSet& set = mIDSets[i];
    if (!set.mAdditionalIDs.count(ULong32(id))) continue;
    result = set.mhDlg;
    if (result.IsLoaded()) return result;
  }
  // Here result is the last match that was not loaded, or empty; a single-id match overwrites the
  // range pass's last match.
  return result;
}

LanguageDB* LanguageLookupMap::FindDatabaseForID(uint32_t id) {
  const auto& databaseOf = GetLanguageHooks().dialogLanguageDB;
  // Without the dialog hook no dialog can yield a database, so the map is not even fetched.
  if (!databaseOf) return nullptr;
  const Handle<LanguageLookupMap> map = GetGameLookupMap();
  const LanguageLookupMap* lookup = map.GetObject();
  if (!lookup) return nullptr;
  const Handle<Dlg> dialog = lookup->FindDlgForID(id);
  if (dialog.IsEmpty()) return nullptr;
  return databaseOf(dialog);
}
