#pragma once
#include "app/AuthoringNotes.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/UID.h"
#include "meta/Containers.h"

#include <cstdint>

struct MetaClassDescription;
struct MetaMemberDescription;

// The authoring notes of one exchange, keyed by note id; the collection
// hands out the ids and owns every note. Each note is kept under its own
// miUniqueID.
class NoteCollection : public UID::Generator {
public:
  static constexpr char kMetaTypeName[] = "class NoteCollection";
  static void InitMetaClassDescription(MetaClassDescription& description);

  NoteCollection() = default;
  NoteCollection(const NoteCollection& other) : UID::Generator(other) { *this = other; }
  // Copies of the other's notes under their ids, and its next id.
  NoteCollection& operator=(const NoteCollection& other);
  ~NoteCollection() override { Clear(); }
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // Deletes every note and restarts the ids at 1.
  void Clear();
  // A new empty note under the next id; the id, and the note through out.
  int32_t AddNote(Note** out = nullptr);
  bool RemoveNote(int32_t id);
  Note* GetNote(int32_t id) const;
  void CollectNoteIDs(Set<int32_t>& out, bool clearFirst) const;
  // True when some entry of some note has that category, in any letter
  // case.
  bool HasEntryCategory(const String& category) const;

  // Serialize (20): the generator, then the note count and each note in id
  // order. A read note replaces one already held under its id. A count the
  // stream cannot hold sets the stream's error flag and reads no note.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  Map<int32_t, Ptr<Note>> mNotes; // owned; not written by the member-wise pass
};
