// Authoring notes: their stored form against the independent writer, the
// name repair, entry ids and counts, copies, the categories, and streams
// that are cut short or claim more entries than they hold.
#include "app/AuthoringNotes.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaTestSupport.h"
#include "resource/io/FileInterface.h"
#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using metatest::ConsoleCapture;

class AuthoringNotes : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
  }
  void TearDown() override { ClearAuthoringNotes(); }

  // Reads bytes into note from a file of that name.
  static metatest::ReadOutcome Read(const std::string& bytes, Note& note, const char* fileName) {
    FileInterface_MemBuffer file;
    // The buffer points into the caller's string, so bytes must outlive the read; the string is
    // taken by const reference and is only read here.
    file.SetBuffer(const_cast<char*>(bytes.data()), int32_t(bytes.size()), 0, false);
    file.SetName(fileName);
    MetaStream s;
    metatest::ReadOutcome out;
    out.mHeader = s.ReadHeader(&file, eMetaStreamMode_Read);
    if (out.mHeader)
      out.mResult = PerformMetaOperation(&note, GetMetaClassDescription<Note>(), nullptr, eMetaOperation_Serialize, &s);
    // Flags and position are taken before Close so that they describe the stream as the read left
    // it.
    out.mFlags = s.GetFlags();
    out.mPosition = s.GetPosition();
    s.Close();
    return out;
  }

  // Runs the independent writer and decodes its hex output into the stored bytes; a nonzero exit
  // is recorded as a failure, but decoding still goes ahead.
  static std::string PythonNote() {
    auto py = testsupport::RunPython({"Engine/Tests/oracles/note_fixture.py"});
    EXPECT_EQ(py.exitCode, 0);
    return metatest::FromHex(py.out);
  }

  // Each entry gets the category "general" and a default stamp; the caller passes it to
  // Note::AddEntry.
  static Note::Entry* NewEntry(int32_t id, const char* author, const char* text) {
    auto* entry = new Note::Entry;
    entry->miUniqueID = id;
    entry->mAuthor = author;
    entry->mText = text;
    entry->mCategory = "general";
    return entry;
  }
};

TEST_F(AuthoringNotes, APythonWrittenNoteReadsEqual) {
  ConsoleCapture console;
  const std::string bytes = PythonNote();
  Note note;
  const metatest::ReadOutcome read = Read(bytes, note, "tavern.note");
  EXPECT_EQ(read.mResult, eMetaOpDone);
  // Equal to exactly the match flag, so the error flag is not set; a position equal to the size
  // means every byte was consumed.
  EXPECT_EQ(read.mFlags, MetaStream::kFlagVersionsMatch);
  EXPECT_EQ(read.mPosition, int64_t(bytes.size()));
  EXPECT_EQ(note.miNextUniqueID, 9);
  EXPECT_EQ(note.miUniqueID, 4);
  EXPECT_EQ(note.mName, "tavern");
  ASSERT_EQ(note.mEntries.mSize, 2);
  const Note::Entry& first = *note.mEntries[0];
  EXPECT_EQ(first.miUniqueID, 3);
  EXPECT_EQ(first.mAuthor, "ann");
  EXPECT_EQ(first.mCategory, "bug");
  EXPECT_EQ(first.mText, "the door sticks");
  const DateStamp& stamp = first.mStamp;
  EXPECT_EQ(stamp.mSec, 5);
  EXPECT_EQ(stamp.mMin, 30);
  EXPECT_EQ(stamp.mHour, 12);
  EXPECT_EQ(stamp.mMday, 24);
  EXPECT_EQ(stamp.mMon, 11);
  EXPECT_EQ(stamp.mYear, 111);
  EXPECT_EQ(stamp.mWday, 6);
  EXPECT_EQ(stamp.mYday, 357);
  EXPECT_EQ(stamp.mIsdst, 0);
  EXPECT_EQ(note.mEntries[1]->miUniqueID, 7);
  EXPECT_EQ(note.mEntries[1]->mStamp.mIsdst, 1);
  EXPECT_TRUE(console.Lines().empty());

  // Written again it reads back the same.
  Note again;
  EXPECT_EQ(Read(metatest::WriteRoot(note), again, "tavern.note").mResult, eMetaOpDone);
  EXPECT_EQ(again.mEntries.mSize, 2);
  EXPECT_EQ(again.mEntries[0]->mText, "the door sticks");
  EXPECT_EQ(again.miNextUniqueID, note.miNextUniqueID - 1); // writing took an id
}

TEST_F(AuthoringNotes, TheInternalNameFollowsANoteFile) {
  struct Case {
    const char* mpFile;
    const char* mpName; // after reading
    bool mbWarned;
  };
  // A name that differs only in case is kept; another base name is replaced by the file's, with a
  // warning; a file without the note extension keeps the stored name; a path is compared by its
  // file part.
  const Case cases[] = {
      {"TAVERN.note", "tavern", false}, // differs only in case: kept
      {"cellar.NOTE", "cellar", true},  // another name: the file's
      {"cellar.dlog", "tavern", false}, // a note inside other data: kept
      {"folder\\attic.note", "attic", true},
  };
  const std::string bytes = PythonNote();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpFile);
    ConsoleCapture console;
    Note note;
    EXPECT_EQ(Read(bytes, note, c.mpFile).mResult, eMetaOpDone);
    EXPECT_EQ(note.mName, c.mpName);
    // FileName drops the folder, so the warning for "folder\\attic.note" names "attic.note".
    const std::string fileName = String(c.mpFile).FileName().c_str();
    EXPECT_EQ(console.Has("Warning, serialized note \"" + fileName + "\" has incorrect internal name.  Updating... \n"),
              c.mbWarned);
    // The rename warning is printed at level 0, and so is every other line.
    for (const ConsoleCapture::Line& l : console.Lines()) EXPECT_EQ(l.level, 0);
  }
}

// A stored count of zero reads back as no entries and leaves the stored next id of 12 untouched.
TEST_F(AuthoringNotes, EntryCountsAndIds) {
  Note empty;
  empty.mName = "empty";
  empty.miNextUniqueID = 12;
  const std::string bytes = metatest::WriteRoot(empty);
  Note read;
  EXPECT_EQ(Read(bytes, read, "empty.note").mResult, eMetaOpDone);
  EXPECT_EQ(read.mEntries.mSize, 0);
  EXPECT_EQ(read.miNextUniqueID, 12);

  // Entries read get ids from the note, then their own stored ids; the
  // next id is the stored one whatever the entries held.
  Note note;
  // The next id of 2 is below the entries' ids 40 and 41, and reading keeps 2 rather than raising
  // it past them.
  note.miNextUniqueID = 2;
  note.AddEntry(NewEntry(40, "a", "one"));
  note.AddEntry(NewEntry(41, "b", "two"));
  Note back;
  EXPECT_EQ(Read(metatest::WriteRoot(note), back, "x.note").mResult, eMetaOpDone);
  ASSERT_EQ(back.mEntries.mSize, 2);
  EXPECT_EQ(back.mEntries[1]->miUniqueID, 41);
  EXPECT_EQ(back.miNextUniqueID, 2);
}

// Streams that end early or claim more entries than they can hold: the
// reader stops with the stream's error flag, keeps what it read, and
// crashes on nothing (the corpus of the engine-type fuzz target holds the
// same inputs).
TEST_F(AuthoringNotes, DamagedNotesFailCleanly) {
  const std::string bytes = PythonNote();
  // The count follows the name "tavern"'s block.
  const size_t countAt = bytes.find("tavern") + 6;
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + countAt, 4);
  // Reading 2 confirms that the offset really lands on the count before the test overwrites it.
  ASSERT_EQ(count, 2u);
  // A claim one above the two entries held, and a huge claim, both end in failure with the error
  // flag set.
  for (uint32_t claimed : {3u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(claimed);
    std::string inflated = bytes;
    std::memcpy(inflated.data() + countAt, &claimed, 4);
    Note note;
    const metatest::ReadOutcome read = Read(inflated, note, "tavern.note");
    EXPECT_EQ(read.mResult, eMetaOpFailed);
    EXPECT_NE(read.mFlags & MetaStream::kFlagError, 0u);
    // Whatever the claim, no more than three entries are left in the note.
    EXPECT_LE(note.mEntries.mSize, 3);
  }
  // The three cut points fall 3 bytes before the end, 2 bytes into the count, and at countAt - 5,
  // just after the "t" of "tavern", inside the name.
  for (size_t cut : {bytes.size() - 3, countAt + 2, countAt - 5}) {
    SCOPED_TRACE(cut);
    Note note;
    const metatest::ReadOutcome read = Read(bytes.substr(0, cut), note, "tavern.note");
    EXPECT_EQ(read.mResult, eMetaOpFailed);
    EXPECT_NE(read.mFlags & MetaStream::kFlagError, 0u);
  }
}

TEST_F(AuthoringNotes, Copies) {
  Note note;
  note.mName = "source";
  note.miUniqueID = 5;
  note.miNextUniqueID = 8;
  note.AddEntry(NewEntry(6, "ann", "first"));
  note.AddEntry(NewEntry(7, "bob", "second"));
  // Assignment to itself must keep both entries.
  Note& same = note;
  note = same;
  EXPECT_EQ(note.mEntries.mSize, 2);
  EXPECT_EQ(note.mEntries[0]->mText, "first");

  MetaClassDescription* type = GetMetaClassDescription<Note>();
  // The copy is built through the type description and given a stale entry first, so the size of 2
  // shows that assignment replaced the old list rather than appending to it.
  auto* copy = static_cast<Note*>(type->New());
  copy->AddEntry(NewEntry(1, "gone", "gone"));
  *copy = note;
  ASSERT_EQ(copy->mEntries.mSize, 2);
  // The entries are separate objects, so deleting the copy leaves the source's texts intact.
  EXPECT_NE(copy->mEntries[0].Get(), note.mEntries[0].Get());
  EXPECT_EQ(copy->mEntries[1]->miUniqueID, 7);
  EXPECT_EQ(copy->mEntries[1]->mAuthor, "bob");
  EXPECT_EQ(copy->mName, "source");
  EXPECT_EQ(copy->miUniqueID, 5);
  EXPECT_EQ(copy->miNextUniqueID, 8);
  type->Delete(copy);
  EXPECT_EQ(note.mEntries[1]->mText, "second");
  Note constructed(note);
  EXPECT_EQ(constructed.mEntries.mSize, 2);
}

TEST_F(AuthoringNotes, Categories) {
  EXPECT_EQ(NoteCategory().mColor.a, 1.0f);
  EXPECT_EQ(NoteCategory().mColor.r, 0.0f);
  EXPECT_EQ(NoteCategory().miUniqueID, -1);
  ConsoleCapture console;
  // Category names are compared without case: "bugs" is refused with a level-1 warning, and the
  // first colour for "Bugs" is kept.
  NoteCategory::Add("Bugs", Color(1, 0, 0, 1));
  NoteCategory::Add("bugs", Color(0, 1, 0, 1));
  NoteCategory::Add("Ideas", Color(0, 0, 1, 1));
  Map<String, NoteCategory>& categories = NoteCategory::GetCategories();
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories["Bugs"].mColor.r, 1.0f);
  EXPECT_NE(categories["Bugs"].miUniqueID, categories["Ideas"].miUniqueID);
  ASSERT_EQ(console.Lines().size(), 1u);
  EXPECT_EQ(console.Lines()[0].text, "Warning, Note Category with name \"bugs\" already exists\n");
  EXPECT_EQ(console.Lines()[0].level, 1);
  // The categories as a stored map.
  Map<String, NoteCategory> read;
  // The round trip shows that each category stores its own name along with its colour.
  EXPECT_EQ(metatest::ReadRoot(metatest::WriteRoot(categories), read).mResult, eMetaOpDone);
  EXPECT_EQ(read["Ideas"].mColor.b, 1.0f);
  EXPECT_EQ(read["Ideas"].mName, "Ideas");
  // ClearAuthoringNotes empties the same map that categories refers to.
  ClearAuthoringNotes();
  EXPECT_TRUE(categories.empty());
  EXPECT_STREQ(GetMetaClassDescription<Note>()->mpFileExtension, "note");
  // The extension lookup ignores case, so "NOTE" finds the Note type.
  EXPECT_EQ(MetaClassDescription::FindByExtension("NOTE"), GetMetaClassDescription<Note>());
}

} // namespace
