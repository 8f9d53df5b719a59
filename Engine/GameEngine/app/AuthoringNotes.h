#pragma once
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/DateStamp.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/UID.h"
#include "meta/Containers.h"

// Authoring notes: the authors' remarks that game data carries. A note is a
// named list of entries, each with its author, time, category and text; the
// engine loads and saves notes with the data that holds them (and as
// resources of their own, extension "note"), keeps them through copies and
// mends a note's internal name when its file carries another. The note
// categories are one process-wide list that scripts extend.
class Note : public UID::Generator, public UID::Owner {
public:
  static constexpr char kMetaTypeName[] = "class Note";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // One remark; its id is unique within its note.
  class Entry : public UID::Owner {
  public:
    static constexpr char kMetaTypeName[] = "class Note::Entry";
    static void InitMetaClassDescription(MetaClassDescription& description);

    Entry() = default; // no id, the current local time
    MetaClassDescription* GetConcreteMetaClassDescription() const override;

    String mAuthor;
    DateStamp mStamp;
    String mCategory;
    String mText;
  };

  // Next entry id 1, no id of its own, no entries, no name.
  Note() = default;
  // Assignment from another note replaces the entries with copies (same ids,
  // authors, times, categories and texts) and takes the name; from the note
  // itself it changes nothing. Either way the id and the next entry id are
  // the source's.
  Note(const Note& other);
  Note& operator=(const Note& other);
  // Deletes the entries, front first.
  ~Note() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // Takes an entry made with new; the note deletes it.
  void AddEntry(Entry* entry) { mEntries.Append(entry); }
  void DeleteEntries();

  // The note's Serialize (20): the members but the entries, the entry
  // count, then each entry. Reading keeps the stored next entry id and, for
  // a "note" file whose base name differs from the stored name other than
  // in letter case, takes the file's base name with a warning. A count the
  // stream cannot hold sets its error flag and reads no entry; a stream
  // whose error flag is set answers failed.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  DCArray<Ptr<Entry>> mEntries; // owned; not written by the member-wise pass
  String mName;                 // the base name of the note's file
};

// A category of notes: its id, name and colour.
class NoteCategory : public UID::Owner {
public:
  static constexpr char kMetaTypeName[] = "class NoteCategory";
  static void InitMetaClassDescription(MetaClassDescription& description);

  NoteCategory() = default;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // Adds a category with the next category id, unless one of the same name
  // (ignoring letter case) exists: then it warns and changes nothing.
  static void Add(const String& name, const Color& color);
  // The process-wide categories by name, and their id generator.
  static Map<String, NoteCategory>& GetCategories();
  static UID::Generator& GetIdGenerator();

  String mName;
  Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// Engine shutdown: the category list emptied.
void ClearAuthoringNotes();
// Builds the descriptions of the notes' types (Note, Note::Entry,
// NoteCategory, DateStamp and the category map), so "note" files load by
// their extension.
void RegisterAuthoringNoteTypes();
