/*
 * Owns the notes, keyed by id: it copies them one by one on assignment and deletes them on removal
 * or clear, and new ids come from the UID::Generator base. Serializing runs the default member
 * pass, which skips mNotes. It then writes a 4-byte count and each note, or on reading builds each
 * note and files it under the id it read.
 */
#include "dialog/legacy/notes/NoteCollection.h"

#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaStream.h"

NoteCollection& NoteCollection::operator=(const NoteCollection& other) {
  // Without this guard, Clear would delete the other's notes before they are copied.
  if (&other == this) return *this;
  Clear();
  for (const auto& [id, note] : other.mNotes) {
    Note* copy = new Note();
    *copy = *note;
    mNotes[id] = copy;
  }
  // The next id is copied too, so AddNote on the copy gives no id that a copied note already has.
  miNextUniqueID = other.miNextUniqueID;
  return *this;
}

MetaClassDescription* NoteCollection::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<NoteCollection>();
}

void NoteCollection::Clear() {
  for (auto& [id, note] : mNotes) delete note.Get();
  mNotes.clear();
  Reset();
}

int32_t NoteCollection::AddNote(Note** out) {
  Note* note = new Note();
  // The note's own id and its key in mNotes are the same value, as the collection requires.
  note->miUniqueID = GetNextUniqueID(true);
  mNotes[note->miUniqueID] = note;
  if (out) *out = note;
  return note->miUniqueID;
}

bool NoteCollection::RemoveNote(int32_t id) {
  auto it = mNotes.find(id);
  if (it == mNotes.end()) return false;
  delete it->second.Get();
  mNotes.erase(it);
  return true;
}

Note* NoteCollection::GetNote(int32_t id) const {
  // FindValue gives null on a miss instead of adding an entry.
  const Ptr<Note>* note = mNotes.FindValue(id);
  return note ? note->Get() : nullptr;
}

void NoteCollection::CollectNoteIDs(Set<int32_t>& out, bool clearFirst) const {
  // With clearFirst false, the ids are merged into what out already holds.
  if (clearFirst) out.clear();
  for (const auto& [id, note] : mNotes) out.insert(id);
}

bool NoteCollection::HasEntryCategory(const String& category) const {
  for (const auto& [id, note] : mNotes)
    for (const Ptr<Note::Entry>& entry : note->mEntries)
      if (entry->mCategory.EqualsNoCase(category)) return true;
  return false;
}

int NoteCollection::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                            void* userData) {
  auto& notes = *static_cast<NoteCollection*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  MetaClassDescription* noteType = GetMetaClassDescription<Note>();
  bool ok = ::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed;
  const MetaOperation noteOp = meta_container::Find(noteType, eMetaOperation_Serialize, ::MetaOperation_Serialize);

  if (stream.IsWriting()) {
    const uint32_t count = uint32_t(notes.mNotes.size());
    stream.WriteBytes(&count, 4);
    for (auto& [id, note] : notes.mNotes)
      if (noteOp(note.Get(), noteType, nullptr, userData) == eMetaOpFailed) ok = false;
  } else {
    // A count that fails to read comes back negative: the result is failed and no note is read.
    const int32_t count = meta_container::ReadCount(stream, noteType);
    if (count < 0) ok = false;
    for (int32_t i = 0; i < count; ++i) {
      Note* note = new Note();
      if (noteOp(note, noteType, nullptr, userData) == eMetaOpFailed) ok = false;
      // Two notes of one id: the later one is kept, the earlier deleted, so
      // none is left without an owner.
      Ptr<Note>& slot = notes.mNotes[note->miUniqueID];
      delete slot.Get();
      slot = note;
      // On a stream error, reading stops; the note just read stays stored.
      if (stream.HasError()) break;
    }
  }
  if (stream.HasError()) ok = false;
  return ok ? eMetaOpDone : eMetaOpFailed;
}

void NoteCollection::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<NoteCollection, UID::Generator>("Baseclass_UID::Generator"),
                  META_MEMBER(NoteCollection, mNotes, MetaFlag_NotSerialized)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_Serialize}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 4, true);
}
