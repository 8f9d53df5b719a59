/*
 * Keeps the exchange node's reflection description, its two optional collections, their flag bits
 * and its entry list in step. The collections sit outside the described members, so the custom
 * Serialize and CollectTyped operations reach them after the member pass, guided by the bits.
 * GetNotes and GetLines create a collection on demand and set its bit. RemoveAll deletes or
 * empties one, then RemoveDanglingEntries drops the entries that name what is gone. The
 * chore-agent remap is a separate function-local map shared by the whole process.
 */
#include "dialog/model/DlgNodeExchange.h"

#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"

namespace {

// CollectTyped (28): the node's members, then each collection that exists.
int ExchangeCollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto& node = *static_cast<DlgNodeExchange*>(object);
  MetaOperation_CollectTyped(object, type, member, userData);
  // The collections are not described members, so the default pass above never reaches them; each
  // present one is handed its own description, and a null one is skipped without being created.
  if (node.mpNotes)
    PerformMetaOperation(node.mpNotes, GetMetaClassDescription<NoteCollection>(), nullptr, eMetaOperation_CollectTyped,
                         userData);
  if (node.mpLines)
    PerformMetaOperation(node.mpLines, GetMetaClassDescription<DlgLineCollection>(), nullptr,
                         eMetaOperation_CollectTyped, userData);
  return eMetaOpDone;
}

} // namespace

void DlgNodeExchange::Entry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sTypes[2]{};
  static constinit MetaMemberDescription sMembers[2]{};
  MetaEnumDescription* types = SetMetaEnumValues(sTypes, {{"eNote", eNote}, {"eLine", eLine}});
  SetMetaMembers(d, sMembers, {META_MEMBER(Entry, mID), META_MEMBER(Entry, mType, MetaFlag_EnumMember, types)});
}

void DlgNodeExchange::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[2]{};
  d.mFlags |= 0x8;
  // Priority and chore come before the DlgNode part, the entries after it.
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(DlgNodeExchange, mPriority), META_MEMBER(DlgNodeExchange, mhChore),
       MetaBaseMember<DlgNodeExchange, DlgNode>("Baseclass_DlgNode"), META_MEMBER(DlgNodeExchange, mEntries, 0x20)});
  InstallMetaOperations(
      d, sOps,
      {{eMetaOperation_Serialize, MetaOperation_Serialize}, {eMetaOperation_CollectTyped, ExchangeCollectTyped}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 0, true);
}

// Each collection the source holds is copied into a new one this node owns, and a null one stays
// null, so two nodes never share a collection and destroying one leaves the other intact.
DlgNodeExchange::DlgNodeExchange(const DlgNodeExchange& other)
    : DlgNodeKind(other),
      mhChore(other.mhChore),
      mpNotes(other.mpNotes ? new NoteCollection(*other.mpNotes) : nullptr),
      mpLines(other.mpLines ? new DlgLineCollection(*other.mpLines) : nullptr),
      mEntries(other.mEntries),
      mPriority(other.mPriority) {}

DlgNodeExchange::~DlgNodeExchange() {
  RemoveAllNotes(true);
  RemoveAllLines(true);
}

template <class Collection>
void DlgNodeExchange::RemoveAll(Collection*& collection, int32_t flag, bool deleteCollection) {
  if (!collection) return;
  if (deleteCollection) {
    delete collection;
    collection = nullptr;
    mFlags.mFlags &= ~flag;
  } else {
    collection->Clear();
  }
  RemoveDanglingEntries();
}

// Does not create the line collection; the count returned equals the number of pointers appended.
int DlgNodeExchange::CollectLangResIDs(std::vector<LanguageResProxy*>& out) {
  if (!mpLines) return 0;
  for (auto& [id, line] : mpLines->mLines) out.push_back(&line.mLangResProxy);
  return int(mpLines->mLines.size());
}

// Creating here also sets the bit, so even a read through GetNotes makes the next write announce a
// collection, unless Serialize deletes it first for being empty.
Ptr<NoteCollection> DlgNodeExchange::GetNotes() {
  if (!mpNotes) {
    mpNotes = new NoteCollection();
    mFlags.mFlags |= kFlagHasNotes;
  }
  return mpNotes;
}

Ptr<DlgLineCollection> DlgNodeExchange::GetLines() {
  if (!mpLines) {
    mpLines = new DlgLineCollection();
    mFlags.mFlags |= kFlagHasLines;
  }
  return mpLines;
}

Ptr<DlgLine> DlgNodeExchange::GetLine(int32_t id) { return GetLines()->GetLine(id); }

// Appends without clearing out and returns only the number added: entries (7, line), (2, note),
// (9, line) asked for eLine append 7 and 9 and return 2.
int DlgNodeExchange::GetEntryIndices(int32_t type, DCArray<int32_t>& out) const {
  int added = 0;
  for (const Entry& entry : mEntries) {
    if (entry.mType != type) continue;
    out.Append(entry.mID);
    ++added;
  }
  return added;
}

void DlgNodeExchange::RemoveAllNotes(bool deleteCollection) { RemoveAll(mpNotes, kFlagHasNotes, deleteCollection); }

void DlgNodeExchange::RemoveAllLines(bool deleteCollection) { RemoveAll(mpLines, kFlagHasLines, deleteCollection); }

void DlgNodeExchange::RemoveDanglingEntries() {
  int kept = 0;
  // A stable in-place compaction in which kept is the write position, so surviving entries keep
  // their order; the tail past kept is then removed from the end.
  for (int i = 0; i < mEntries.mSize; ++i) {
    const Entry& entry = mEntries[i];
    bool stays = true;
    if (entry.mType == Entry::eNote) stays = mpNotes && mpNotes->GetNote(entry.mID);
    else if (entry.mType == Entry::eLine) stays = mpLines && mpLines->GetLine(entry.mID);
    if (stays) mEntries[kept++] = entry;
  }
  while (mEntries.mSize > kept) mEntries.RemoveAt(mEntries.mSize - 1);
}

int DlgNodeExchange::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                             void* userData) {
  auto& node = *static_cast<DlgNodeExchange*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  // Done before the member pass, so the bits written with the node already leave out a collection
  // with nothing in it.
  if (node.mpNotes && node.mpNotes->mNotes.empty()) node.RemoveAllNotes(true);
  if (node.mpLines && node.mpLines->mLines.empty()) node.RemoveAllLines(true);
  bool ok = ::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed;
  if (!stream.IsWriting()) {
    // A read node holds exactly the collections its flags announce.
    if (!(node.mFlags.mFlags & kFlagHasNotes)) node.RemoveAllNotes(true);
    if (!(node.mFlags.mFlags & kFlagHasLines)) node.RemoveAllLines(true);
  }
  if (node.mFlags.mFlags & kFlagHasNotes) {
    // When reading, GetNotes creates the collection the bit announces so the data has somewhere to
    // go; when writing it returns the existing one.
    if (PerformMetaOperation(node.GetNotes().Get(), GetMetaClassDescription<NoteCollection>(), nullptr,
                             eMetaOperation_Serialize, userData) == eMetaOpFailed)
      ok = false;
  }
  if (node.mFlags.mFlags & kFlagHasLines) {
    if (PerformMetaOperation(node.GetLines().Get(), GetMetaClassDescription<DlgLineCollection>(), nullptr,
                             eMetaOperation_Serialize, userData) == eMetaOpFailed)
      ok = false;
  }
  // A stream error fails the whole operation even when every step reported success.
  if (stream.HasError()) ok = false;
  return ok ? eMetaOpDone : eMetaOpFailed;
}

Map<String, String>& DlgNodeExchange::GetChoreAgentRemap() {
  static Map<String, String> sRemap;
  return sRemap;
}

void DlgNodeExchange::SetChoreAgentRemap(const Map<String, String>& remap) {
  if (&remap != &GetChoreAgentRemap()) GetChoreAgentRemap() = remap;
}

void ClearExchangeChoreAgentRemap() { DlgNodeExchange::GetChoreAgentRemap().clear(); }
