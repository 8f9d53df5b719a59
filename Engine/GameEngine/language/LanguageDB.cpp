/*
 * Keeps every LanguageDB built by the default constructor on one static intrusive list, and
 * searches that list for lines by id. A global search first asks the lookup map for the owning
 * dialog's database. It then walks the list in three passes that widen step by step: the id's own
 * block, then the expanded blocks, then any database. Each pass skips databases flagged not
 * searched. When the caller asks which database answered, that database moves to the front, so
 * later searches meet it first. FindLanguageResGlobal wraps the search with alias following. The
 * other methods read ranges and ids from one database and describe its serialized members.
 */
#include "language/LanguageDB.h"

#include "language/LanguageHooks.h"
#include "language/LanguageLookupMap.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaFunctionTable.h"

#include <algorithm>
#include <set>

// A function-local static, so the list exists before any database registers, whatever the order of
// static initialisation.
LinkedList<LanguageDB, 0>& LanguageDB::GetList() {
  static LinkedList<LanguageDB, 0> sList;
  return sList;
}

// The project id comes from the current project at construction, and the database is appended to
// the list with PushBack.
LanguageDB::LanguageDB() : mProjectID(GetCurrentProjectID()) { GetList().PushBack(this); }

// The copy gets a fresh, unlinked list node and does not register itself, so IsOnList answers
// false for it and its destructor leaves the list untouched.
LanguageDB::LanguageDB(const LanguageDB& other)
    : UID::Owner(other),
      UID::Generator(other),
      ListNode<LanguageDB, 0>(),
      mLanguageResources(other.mLanguageResources),
      mRegistry(other.mRegistry),
      mLocalizeInfo(other.mLocalizeInfo),
      mProjectID(other.mProjectID),
      mFlags(other.mFlags),
      mRuntimeWord(other.mRuntimeWord),
      mExpandedIDRanges(other.mExpandedIDRanges) {}

// Unlinking here keeps the global list from holding a node that no longer exists.
LanguageDB::~LanguageDB() { RemoveFromList(); }

MetaClassDescription* LanguageDB::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<LanguageDB>();
}

// A database alone on the list has no neighbours, so the head comparison is needed besides the
// link pointers.
bool LanguageDB::IsOnList() const {
  const LinkedList<LanguageDB, 0>& list = GetList();
  return list.GetHead() == this || mpPrev || mpNext;
}

void LanguageDB::RemoveFromList() {
  if (IsOnList()) GetList().Remove(this);
}

// Empties lines and registry and resets the id generator; expanded ranges, flags, project id and
// localize info stay as they are.
void LanguageDB::Clear() {
  mLanguageResources.clear();
  mRegistry.Clear();
  UID::Generator::Reset();
}

LanguageRes* LanguageDB::FindLanguageRes(uint32_t id) {
  auto it = mLanguageResources.find(ULong32(id));
  return it == mLanguageResources.end() ? nullptr : &it->second;
}

// Id 0 counts as inside every database's ranges. Ranges are inclusive at both ends: with a pair
// 100..199, both 100 and 199 match.
bool LanguageDB::IsInExpandedIDRanges(uint32_t id) const {
  if (id == 0) return true;
  for (int32_t i = 0; i < mExpandedIDRanges.mSize; ++i) {
    const ProjectDatabaseIDPair& pair = mExpandedIDRanges[i];
    if (pair.First() <= id && id <= pair.Last()) return true;
  }
  return false;
}

void LanguageDB::GetIDRanges(DCArray<LanguageIDRange>& ranges, bool expanded) const {
  auto append = [&ranges](LanguageIDRange range) {
    // Grows by the current capacity, but by at least 4: capacity 0 becomes 4, 4 becomes 8, 8
    // becomes 16.
    if (ranges.mSize == ranges.mCapacity) ranges.GrowTo(ranges.mCapacity + std::max(4, int(ranges.mCapacity)));
    ranges.Append(range);
  };
  append({0, 0});
  if (!expanded) return;
  for (int32_t i = 0; i < mExpandedIDRanges.mSize; ++i)
    append({mExpandedIDRanges[i].First(), mExpandedIDRanges[i].Last()});
}

// Walks the whole list, so a line held by several databases yields each of them; with skipFlagged
// false, flagged databases are included too.
void LanguageDB::FindDatabasesHolding(uint32_t id, DCArray<Ptr<LanguageDB>>& out, bool skipFlagged) {
  for (LanguageDB* db = GetList().GetHead(); db; db = LinkedList<LanguageDB, 0>::Next(db)) {
    if (skipFlagged && !db->IsSearched()) continue;
    if (db->FindLanguageRes(id)) out.Append(Ptr<LanguageDB>(db));
  }
}

// With all set, every id but 0 is collected; otherwise only ids outside the expanded ranges.
// Because IsInExpandedIDRanges answers true for 0, id 0 is left out either way.
void LanguageDB::CollectIDs(Set<uint32_t>& ids, bool all) const {
  for (const auto& [id, line] : mLanguageResources) {
    if (all ? id != 0 : !IsInExpandedIDRanges(id)) ids.insert(id);
  }
}

// The info is refreshed from the registry on every call, so the returned reference reflects the
// registry at the time of the call.
const LocalizeInfo& LanguageDB::GetLocalizeInfo() {
  mLocalizeInfo.SetFromSettings(mRegistry);
  return mLocalizeInfo;
}

LanguageRes* LanguageDB::FindLanguageResGlobal(uint32_t id, LanguageDB** answering, bool followAlias) {
  // The ids the walk passed: a chain ends at a line without an alias unless
  // it comes back to one of them, which only a loop does.
  std::set<uint32_t> passed;
  for (;;) {
    passed.insert(id);
    bool fromMap = false;
    LanguageRes* line = FindOnce(id, answering, fromMap);
    // The lookup map's answer is final: its alias is not followed.
    if (!line || fromMap || !followAlias || line->mIDAlias == 0) return line;
    const uint32_t alias = line->mIDAlias;
    const auto& endless = GetLanguageHooks().allowEndlessAliasChains;
    const bool followOn = endless && endless();
    // A chain that comes back to an id it passed would be followed without
    // end: it stops at the line reached, as quietly as every search.
    if (followOn && passed.count(alias)) return line;
    // Cleared before each hop, so a hop that finds nothing reports no database; a find sets it
    // again.
    if (answering) *answering = nullptr;
    id = alias;
    followAlias = followOn;
  }
}

LanguageRes* LanguageDB::FindOnce(uint32_t id, LanguageDB** answering, bool& fromMap) {
  // The lookup map names the dialog that owns the line; its answer is final.
  if (LanguageDB* db = LanguageLookupMap::FindDatabaseForID(id)) {
    // If the mapped database lacks the line, the list passes run as if the map had given no
    // answer.
    if (LanguageRes* line = db->FindLanguageRes(id)) {
      if (answering) *answering = db;
      fromMap = true;
      return line;
    }
  }

  LinkedList<LanguageDB, 0>& list = GetList();
  auto next = [](LanguageDB* db) { return LinkedList<LanguageDB, 0>::Next(db); };
  LanguageRes* line = nullptr;
  LanguageDB* found = nullptr;

  // The database of the id's own block, the one nearest the head only.
  uint32_t project = 0, database = 0, index = 0;
  // The id is split into three parts, but only project and database pick the database in this
  // pass.
  DecodeLanguageResID(id, project, database, index);
  for (LanguageDB* db = list.GetHead(); db; db = next(db)) {
    if (!db->IsSearched()) continue;
    if (static_cast<uint32_t>(db->miUniqueID) != database || db->mProjectID != project) continue;
    if ((line = db->FindLanguageRes(id))) found = db;
    break;
  }
  // The first whose expanded blocks claim it.
  if (!line) {
    for (LanguageDB* db = list.GetHead(); db; db = next(db)) {
      // As in the first pass, the first claiming database ends the pass even when it lacks the
      // line.
      if (!db->IsSearched() || !db->IsInExpandedIDRanges(id)) continue;
      if ((line = db->FindLanguageRes(id))) found = db;
      break;
    }
  }
  // Any database.
  if (!line) {
    for (LanguageDB* db = list.GetHead(); db && !line; db = next(db)) {
      if (!db->IsSearched()) continue;
      if ((line = db->FindLanguageRes(id))) found = db;
    }
  }

  // The list is reordered only when the caller passed an output; a map answer returns earlier and
  // never reorders it.
  if (found && answering) {
    *answering = found;
    if (list.GetHead() != found) {
      list.Remove(found);
      list.PushFront(found);
    }
  }
  return line;
}

// rfind keeps the earlier dots: My.Intro.dlog with French gives my.intro_french.landb. A name
// without a dot is kept whole.
String LanguageDB::MakeLocalizedName(const String& baseName, const String& language) {
  String name = baseName;
  const size_t dot = name.rfind('.');
  if (dot != String::npos) name = name.substr(0, dot);
  name += "_";
  name += language;
  name += ".landb";
  name.ToLower();
  return name;
}

// Seven rows: the two base classes, then five fields. mProjectID is described as ULong32 over its
// uint32_t storage. mLocalizeInfo and mRuntimeWord have no row.
void LanguageDB::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[7]{};
  d.mpFileExtension = "landb";
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<LanguageDB, UID::Owner>("Baseclass_UID::Owner"),
       MetaBaseMember<LanguageDB, UID::Generator>("Baseclass_UID::Generator"),
       META_MEMBER(LanguageDB, mLanguageResources), META_MEMBER(LanguageDB, mRegistry), META_MEMBER(LanguageDB, mFlags),
       MetaMemberRow{"mProjectID", int32_t(offsetof(LanguageDB, mProjectID)), GetMetaClassDescription<ULong32>},
       META_MEMBER(LanguageDB, mExpandedIDRanges)});
}
