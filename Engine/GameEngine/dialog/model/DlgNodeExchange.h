#pragma once
#include "chore/ChoreTypes.h"
#include "core/Map.h"
#include "core/String.h"
#include "dialog/legacy/notes/NoteCollection.h"
#include "dialog/model/DlgLine.h"
#include "dialog/model/DlgNode.h"
#include "resource/Handle.h"

#include <cstdint>
#include <vector>

// The node that speaks: an ordered list of entries, each naming a line of
// its line collection or a note of its notes collection, the chore played
// with them and the playback priority. Both collections are made when first
// needed; mFlags bit 0x1 is set exactly while the notes exist and 0x2 while
// the lines do, which is also how a file says that they follow the node.
// A copy owns copies of the collections.
class DlgNodeExchange : public DlgNodeKind<DlgNodeExchange> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeExchange";
  static constexpr char kRegisteredName[] = "Exchange";
  static constexpr int32_t kType = 4;
  static constexpr int32_t kTypeFlags = 0x51;
  static void InitMetaClassDescription(MetaClassDescription& description);

  static constexpr int32_t kFlagHasNotes = 0x1;
  static constexpr int32_t kFlagHasLines = 0x2;

  // One entry of the exchange, by id: a line or a note.
  struct Entry {
    static constexpr char kMetaTypeName[] = "class DlgNodeExchange::Entry";
    // mType's value names are listed eNote first, then eLine.
    static void InitMetaClassDescription(MetaClassDescription& description);

    enum : int32_t { eLine = 1, eNote = 2 };

    int32_t mID = 0;
    int32_t mType = 0;
  };

  DlgNodeExchange() = default;
  DlgNodeExchange(const DlgNodeExchange& other);
  ~DlgNodeExchange() override;

  int CollectLangResIDs(std::vector<LanguageResProxy*>& out) override;

  // The collections, made empty (and their flag bit set) when absent.
  Ptr<NoteCollection> GetNotes();
  Ptr<DlgLineCollection> GetLines();
  // The line of that id; makes an empty line collection when there is none.
  Ptr<DlgLine> GetLine(int32_t id);
  // Appends the ids of the entries of that type in entry order; how many.
  int GetEntryIndices(int32_t type, DCArray<int32_t>& out) const;
  // Deletes the collection (clearing its bit) or empties it, then drops
  // the entries that name nothing any more.
  void RemoveAllNotes(bool deleteCollection);
  void RemoveAllLines(bool deleteCollection);
  // Removes the note and line entries whose note or line is not there;
  // entries of other types stay.
  void RemoveDanglingEntries();

  // Serialize (20): drops an empty collection first (so a file never holds
  // one), then the members, then the notes when bit 0x1 is set and the lines
  // when 0x2 is; 0 when a step failed.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  // The process-wide remap of exchange chore agents (chore agent name to
  // the agent that plays it): empty until a script sets it, read by
  // exchanges as they play, emptied when every dialog stops.
  static Map<String, String>& GetChoreAgentRemap();
  // Replaces the whole remap; given the remap itself, nothing changes.
  static void SetChoreAgentRemap(const Map<String, String>& remap);

  Handle<Chore> mhChore;
  NoteCollection* mpNotes = nullptr;    // owned; not a described member
  DlgLineCollection* mpLines = nullptr; // owned; not a described member
  DCArray<Entry> mEntries;
  float mPriority = 9900.0f;

private:
  template <class Collection>
  void RemoveAll(Collection*& collection, int32_t flag, bool deleteCollection);
};

void ClearExchangeChoreAgentRemap();
