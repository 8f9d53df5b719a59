#pragma once
// Which dialog owns a line id: ranges and single ids per dialog, kept in
// the one resource "LanguageLookup.llm". The global line search asks it
// first.
#include "core/DCArray.h"
#include "core/Long32.h"
#include "core/Range.h"
#include "core/Set.h"
#include "dialog/ids/DlgHandle.h"
#include "meta/MetaTypes.h"
#include "resource/Handle.h"

#include <cstdint>

class LanguageDB;

template <>
void TRange<ULong32>::InitMetaClassDescription(MetaClassDescription& description);

class LanguageLookupMap {
public:
  static constexpr char kMetaTypeName[] = "class LanguageLookupMap";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr char kGameLookupMapName[] = "LanguageLookup.llm";

  struct DlgIDSet {
    static constexpr char kMetaTypeName[] = "struct LanguageLookupMap::DlgIDSet";
    static void InitMetaClassDescription(MetaClassDescription& description);

    TRange<ULong32> mIDRange{0, 0};
    Set<ULong32> mAdditionalIDs;
    Handle<Dlg> mhDlg;
  };

  // Found or made through the cache; not loaded.
  static Handle<LanguageLookupMap> GetGameLookupMap();
  // The first entry whose dialog is available, ranges before single ids;
  // else the last entry that matched (not loaded), else empty.
  Handle<Dlg> FindDlgForID(uint32_t id) const;
  // The language database of the dialog the game's map names for an id,
  // or null: the map and the dialog are loaded when needed.
  static LanguageDB* FindDatabaseForID(uint32_t id);

  DCArray<DlgIDSet> mIDSets;
};
