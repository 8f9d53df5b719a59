#pragma once
// The second-generation language database: lines by id, the localisation
// registry that keys their texts, and the id blocks the database answers
// for. Every live database sits on one global list, which the global line
// search walks most recently answering first.
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/LinkedList.h"
#include "core/Long32.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/UID.h"
#include "language/LanguageRes.h"
#include "language/LanguageResID.h"
#include "language/LocalizeInfo.h"
#include "meta/MetaTypes.h"

#include <cstdint>

class LanguageDB : public UID::Owner, public UID::Generator, public ListNode<LanguageDB, 0> {
public:
  static constexpr char kMetaTypeName[] = "class LanguageDB";
  static void InitMetaClassDescription(MetaClassDescription& description);
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // mFlags bit: the database takes no part in searches over the list.
  static constexpr uint32_t kNotSearched = 1;

  LanguageDB();
  // A copy is not on the list.
  LanguageDB(const LanguageDB& other);
  LanguageDB& operator=(const LanguageDB&) = delete;
  ~LanguageDB() override;

  static LinkedList<LanguageDB, 0>& GetList();

  void Clear();
  void RemoveFromList();
  bool IsOnList() const;

  LanguageRes* FindLanguageRes(uint32_t id);
  // The lookup map's dialog first, then the database of the id's own block,
  // then the first whose expanded ranges hold it, then any database. With an
  // output, the answering database moves to the head of the list.
  static LanguageRes* FindLanguageResGlobal(uint32_t id, LanguageDB** answering, bool followAlias);
  static void FindDatabasesHolding(uint32_t id, DCArray<Ptr<LanguageDB>>& out, bool skipFlagged);
  void CollectIDs(Set<uint32_t>& ids, bool all) const;
  const LocalizeInfo& GetLocalizeInfo();

  bool IsInExpandedIDRanges(uint32_t id) const;
  // Appends {0, 0}, then (expanded) one range per expanded block.
  void GetIDRanges(DCArray<LanguageIDRange>& ranges, bool expanded) const;

  // The base name without its extension, "_", the language, ".landb", all
  // lower case: Intro.dlog and English give intro_english.landb.
  static String MakeLocalizedName(const String& baseName, const String& language);

  bool IsSearched() const { return !(static_cast<uint32_t>(mFlags.mFlags) & kNotSearched); }

  Map<ULong32, LanguageRes> mLanguageResources;
  LocalizationRegistry mRegistry;
  LocalizeInfo mLocalizeInfo;
  uint32_t mProjectID;
  Flags mFlags;
  uint32_t mRuntimeWord = 0;
  DCArray<ProjectDatabaseIDPair> mExpandedIDRanges;

private:
  // One search without the alias step; fromMap: the lookup map answered.
  static LanguageRes* FindOnce(uint32_t id, LanguageDB** answering, bool& fromMap);
};
