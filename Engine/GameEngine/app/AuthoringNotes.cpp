/*
 * Builds the reflection descriptions of notes, entries, categories and date stamps, and implements
 * copying and serialization of notes. A note's Serialize first runs the member-wise pass, which
 * skips the entry list, then writes or reads an entry count and each entry in order. Reading hands
 * each new entry an id from the note's own generator and then puts back the next-id value taken
 * before the loop. Categories live in one process-wide map keyed by name; Add fills it and
 * ClearAuthoringNotes empties it.
 */
#include "app/AuthoringNotes.h"

#include "core/ConsoleHook.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"

// The static array has one slot for each listed member (nine), so adding a member also means
// growing the array.
void DateStamp::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[9]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(DateStamp, mSec), META_MEMBER(DateStamp, mMin), META_MEMBER(DateStamp, mHour),
                  META_MEMBER(DateStamp, mMday), META_MEMBER(DateStamp, mMon), META_MEMBER(DateStamp, mYear),
                  META_MEMBER(DateStamp, mWday), META_MEMBER(DateStamp, mYday), META_MEMBER(DateStamp, mIsdst)});
}

MetaClassDescription* Note::Entry::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<Note::Entry>();
}

// Five slots: the UID::Owner base, which carries the entry's miUniqueID, then author, stamp,
// category and text.
void Note::Entry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[5]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<Entry, UID::Owner>("Baseclass_UID::Owner"), META_MEMBER(Entry, mAuthor),
                  META_MEMBER(Entry, mStamp), META_MEMBER(Entry, mCategory), META_MEMBER(Entry, mText)});
}

// The bases are copied first, then operator= copies the name and entries; mEntries starts empty
// here, so the DeleteEntries inside it frees nothing.
Note::Note(const Note& other) : UID::Generator(other), UID::Owner(other) { *this = other; }

Note& Note::operator=(const Note& other) {
  // Without this check, self-assignment would delete the very entries it is about to copy from.
  if (this != &other) {
    DeleteEntries();
    mName = other.mName;
    for (const Ptr<Entry>& source : other.mEntries) {
      // Each copy is a new Entry, so the two notes never share an entry and neither deletes the
      // other's.
      auto* entry = new Entry;
      entry->miUniqueID = source->miUniqueID;
      entry->mAuthor = source->mAuthor;
      entry->mStamp = source->mStamp;
      entry->mCategory = source->mCategory;
      entry->mText = source->mText;
      mEntries.Append(entry);
    }
  }
  miUniqueID = other.miUniqueID;
  miNextUniqueID = other.miNextUniqueID;
  return *this;
}

Note::~Note() { DeleteEntries(); }

void Note::DeleteEntries() {
  // Each entry is deleted through its raw pointer before Clear drops the pointers, so the array
  // never keeps a freed entry.
  for (Ptr<Entry>& entry : mEntries) delete entry.Get();
  mEntries.Clear();
}

MetaClassDescription* Note::GetConcreteMetaClassDescription() const { return GetMetaClassDescription<Note>(); }

int Note::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                  void* userData) {
  auto& note = *static_cast<Note*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  MetaClassDescription* entryType = GetMetaClassDescription<Entry>();
  // This pass covers the bases and mName; mEntries is flagged NotSerialized, so the entries are
  // handled by hand below.
  bool ok = ::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed;

  int32_t count = 0;
  if (stream.IsWriting()) {
    // The count goes out as the 4 raw bytes of an int32.
    count = note.mEntries.mSize;
    stream.WriteBytes(&count, 4);
  } else {
    count = meta_container::ReadCount(stream, entryType);
    // A negative count from ReadCount reads no entries and marks the whole operation as failed.
    if (count < 0) {
      count = 0;
      ok = false;
    }
  }

  // This value is taken before any read entry draws an id, and it becomes the note's next id after
  // reading.
  const int32_t nextID = note.GetNextUniqueID(true);
  for (int32_t i = 0; i < count; ++i) {
    Entry* entry;
    if (stream.IsWriting()) {
      entry = note.mEntries[i].Get();
    } else {
      // Read entries are appended to whatever mEntries already holds, and each takes its id before
      // its own Serialize runs.
      entry = new Entry;
      entry->miUniqueID = note.GetNextUniqueID(true);
      note.mEntries.Append(entry);
    }
    // A failed entry does not end the loop: the others are still read.
    if (PerformMetaOperation(entry, entryType, nullptr, eMetaOperation_Serialize, &stream) == eMetaOpFailed) ok = false;
  }

  // The member walks report a short read only by the stream's flag.
  if (stream.HasError()) ok = false;
  if (!stream.IsWriting()) {
    note.miNextUniqueID = nextID;
    const String& fileName = stream.GetName();
    String baseName = fileName;
    baseName.RemoveExtension();
    // Example: reading "Intro.note" with a stored name of "intro" keeps the name because only case
    // differs; a stored name of "Old" becomes "Intro" with a warning; a file named "Intro.dat" is
    // never renamed.
    if (!baseName.EqualsNoCase(note.mName) &&
        fileName.Extension().EqualsNoCase(GetMetaClassDescription<Note>()->mpFileExtension)) {
      ConsoleHookPrint(
          0, nullptr,
          (String("Warning, serialized note \"") + fileName + "\" has incorrect internal name.  Updating... \n")
              .c_str());
      note.mName = baseName;
    }
  }
  return ok ? eMetaOpDone : eMetaOpFailed;
}

void Note::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[3]{};
  d.mpFileExtension = "note";
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<Note, UID::Generator>("Baseclass_UID::Generator"),
                  MetaBaseMember<Note, UID::Owner>("Baseclass_UID::Owner"),
                  META_MEMBER(Note, mEntries, MetaFlag_NotSerialized), META_MEMBER(Note, mName)});
  // kMetaOperation4 and operation 32 are both answered by MetaOperation_AnswerDone, so they do no
  // work.
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_Serialize},
                         {kMetaOperation4, MetaOperation_AnswerDone},
                         {32, MetaOperation_AnswerDone}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 0);
}

MetaClassDescription* NoteCategory::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<NoteCategory>();
}

void NoteCategory::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<NoteCategory, UID::Owner>("Baseclass_UID::Owner"), META_MEMBER(NoteCategory, mName),
                  META_MEMBER(NoteCategory, mColor)});
}

Map<String, NoteCategory>& NoteCategory::GetCategories() {
  // These are function-local statics, built on the first call, so start-up code that adds
  // categories always finds the map ready.
  static Map<String, NoteCategory> categories;
  return categories;
}

UID::Generator& NoteCategory::GetIdGenerator() {
  static UID::Generator generator;
  return generator;
}

void NoteCategory::Add(const String& name, const Color& color) {
  Map<String, NoteCategory>& categories = GetCategories();
  // The scan compares names without regard to case, but the map key is the name as given; so "Red"
  // and "red" cannot both be added, even though they are different keys.
  for (const auto& [key, category] : categories)
    if (category.mName.EqualsNoCase(name)) {
      ConsoleHookPrint(1, nullptr,
                       (String("Warning, Note Category with name \"") + name + "\" already exists\n").c_str());
      return;
    }
  NoteCategory category;
  category.miUniqueID = GetIdGenerator().GetNextUniqueID(true);
  category.mName = name;
  category.mColor = color;
  categories[name] = category;
}

// Only the map is emptied; the id generator is not reset.
void ClearAuthoringNotes() { NoteCategory::GetCategories().clear(); }

// Each call builds its type's description on first use; the return values are not needed.
void RegisterAuthoringNoteTypes() {
  GetMetaClassDescription<Note>();
  GetMetaClassDescription<Note::Entry>();
  GetMetaClassDescription<NoteCategory>();
  GetMetaClassDescription<DateStamp>();
  GetMetaClassDescription<Map<String, NoteCategory>>();
}
