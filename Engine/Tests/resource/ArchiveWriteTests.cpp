// Rewriting archives made by the python writer: files replaced, added and
// removed, the result compared byte for byte with what the python writer
// makes of the expected layout; padding of the user archive; failures
// injected at every step leave the old file and tables.
#include "resource/ArchiveWriteKit.h"

#include <gtest/gtest.h>

namespace {

using namespace archivetest;
using filetest::ConsoleCapture;

// One replacement: the bytes are written to a file under "src\", and its full engine path is
// mapped to target, the entry name the archive is given.
struct Change {
  std::string source; // a file in "src\" with these bytes
  std::string bytes;
  std::string target; // the name in the archive
};

// before and after are both built by the python writer with the same options, so a version or
// cipher setting holds on both sides; a non-empty remove ignores changes and calls RemoveFile.
struct RewriteCase {
  const char* what;
  std::string options; // extra description fields, both archives
  Files before;
  std::vector<Change> changes;
  std::string remove; // RemoveFile instead of SaveChanges
  Files after;        // the expected data, in layout order
};

// Each case rewrites the python writer's before archive and compares the whole file with its
// archive of the after layout, then checks the in-memory tables against a fresh open and reads
// every entry back.
TEST(ArchiveRewrite, ReplacesAddsAndRemoves) {
  // Different seeds give different bytes, so a read that lands on the wrong entry fails; e.g. t100
  // replaced by t150 shifts second.bin and third.bin by 50.
  const std::string t100 = TextBytes(100, 1), t150 = TextBytes(150, 2);
  const std::string t30 = TextBytes(30, 3), t20 = TextBytes(20, 4);
  const RewriteCase cases[] = {
      {"a new name is appended under its file-name part",
       "",
       {{"a.txt", "alpha"}, {"b.txt", "bravo!"}},
       {{"c.src", "charlie", "Saves\\C.TXT"}},
       "",
       {{"a.txt", "alpha"}, {"b.txt", "bravo!"}, {"c.txt", "charlie"}}},
      {"100 -> 150 bytes at offset 0 moves the later entries by 50",
       "",
       {{"first.bin", t100}, {"second.bin", t30}, {"third.bin", t20}},
       {{"first.src", t150, "FIRST.BIN"}},
       "",
       {{"first.bin", t150}, {"second.bin", t30}, {"third.bin", t20}}},
      {"two replacements in one call",
       "",
       {{"a", "0123456789"}, {"b", t20}, {"c", "ccccc"}, {"d", "ddddddd"}},
       {{"c.src", "C", "c"}, {"a.src", "fifteen bytes!!", "a"}},
       "",
       {{"a", "fifteen bytes!!"}, {"b", t20}, {"c", "C"}, {"d", "ddddddd"}}},
      {"another copy of a replaced name keeps its size",
       "",
       {{"dup", "aaaa"}, {"other", "bb"}, {"dup", "cccccc"}},
       {{"dup.src", "0123456789", "dup"}},
       "",
       {{"dup", "0123456789"}, {"other", "bb"}, {"dup", "cccccc"}}},
      {"a version-4 archive stays version 4",
       ", \"version\": 4",
       {{"a.txt", "alpha"}, {"b.txt", "bravo"}},
       {{"b.src", "BRAVO, longer", "b.txt"}, {"z.src", "zulu", "z.txt"}},
       "",
       {{"a.txt", "alpha"}, {"b.txt", "BRAVO, longer"}, {"z.txt", "zulu"}}},
      {"an enciphered archive stays enciphered",
       ", \"encrypted\": true",
       {{"a.txt", t30}, {"b.txt", t100}},
       {{"a.src", t150, "a.txt"}},
       "",
       {{"a.txt", t150}, {"b.txt", t100}}},
      {"two sources for one name: the later path's bytes",
       "",
       {{"a", "0123456789"}, {"b", "bb"}},
       {{"b1.src", "first source", "b"}, {"b2.src", "second source", "B"}},
       "",
       {{"a", "0123456789"}, {"b", "second source"}}},
      {"a target with a folder part replaces the entry of its file-name part",
       "",
       {{"a.txt", "alpha"}, {"c.txt", "old c"}},
       {{"c.src", "charlie", "Saves\\C.TXT"}},
       "",
       {{"a.txt", "alpha"}, {"c.txt", "charlie"}}},
      {"two targets of one new name add it once: the later path's bytes",
       "",
       {{"a.txt", "alpha"}},
       {{"n1.src", "first", "Saves\\N.TXT"}, {"n2.src", "second", "n.txt"}},
       "",
       {{"a.txt", "alpha"}, {"n.txt", "second"}}},
      {"removing a name held twice removes the first copy",
       "",
       {{"dup.txt", "first"}, {"mid.txt", "xx"}, {"dup.txt", "second"}},
       {},
       "dup.txt",
       {{"mid.txt", "xx"}, {"dup.txt", "second"}}},
  };
  // Every case's archive before and as expected after, in one run of the
  // python writer.
  testsupport::TempDir made;
  // Each case adds two descriptions, "<i>.before" and "<i>.after"; e.g. case 1 writes "1.before"
  // and "1.after" into the temporary folder.
  std::string json;
  for (size_t i = 0; i < std::size(cases); ++i)
    json += (i ? ", " : "") +
            DescribeSorted(made.Path() + "/" + std::to_string(i) + ".before", cases[i].before, cases[i].options) +
            ", " + DescribeSorted(made.Path() + "/" + std::to_string(i) + ".after", cases[i].after, cases[i].options);
  // The ten cases give twenty archives, all built by one run of the python writer.
  WriteArchives("{\"archives\": [" + json + "]}");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const RewriteCase& c = cases[i];
    SCOPED_TRACE(c.what);
    // A fresh setup per case gives empty folders and a fault of kind kNone, so nothing fails here.
    DiskSetup disk;
    WriteBytes(disk.Path("user/save.kzarch"), ReadBytes(made.Path() + "/" + std::to_string(i) + ".before"));
    const std::string expected = ReadBytes(made.Path() + "/" + std::to_string(i) + ".after");
    FilePathMap changes;
    for (const Change& ch : c.changes) {
      disk.Put("src/" + ch.source, ch.bytes);
      // Earlier on the search list: a source is read from the path given.
      disk.Put("tool/" + ch.source, "decoy");
      // The key is the full path under "src\", so the decoy of the same name under "tool\" is
      // never read.
      changes[disk.EnginePath("src/" + ch.source)] = ch.target.c_str();
    }
    auto archive = std::make_unique<KZArchive>();
    archive->Open(disk.EnginePath("user/save.kzarch"));
    // The engine must hold every record before the change, duplicates included; case 4 has three
    // records, two of them named "dup".
    ASSERT_EQ(archive->GetFiles().size(), c.before.size());
    // Kept so the test can check the rewrite keeps the version (case 5 is version 4).
    const int32_t version = archive->GetVersion();
    // Only the last case names a file to remove; every other case saves its changes.
    const bool ok = c.remove.empty() ? archive->SaveChanges(changes) : archive->RemoveFile(c.remove.c_str());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadBytes(disk.Path("user/save.kzarch")), expected);
    EXPECT_FALSE(archive->IsDisabled());
    EXPECT_EQ(archive->GetVersion(), version);
    // The tables in memory are those of the new file, read again or not.
    KZArchive reread;
    reread.Open(disk.EnginePath("user/save.kzarch"));
    EXPECT_EQ(Table(*archive), Table(reread));
    EXPECT_EQ(archive->GetDataOffset(), reread.GetDataOffset());
    for (const KZArchive* a : {archive.get(), &reread})
      for (const KZArchive::FileInfo& f : a->GetFiles()) {
        // Matched on name and size because a name can appear twice: in case 4 the 10-byte "dup"
        // must read "0123456789" and the 6-byte one "cccccc".
        auto expected = std::find_if(c.after.begin(), c.after.end(), [&](const auto& file) {
          return file.first == f.mpName && file.second.size() == f.mSize;
        });
        ASSERT_NE(expected, c.after.end()) << f.mpName;
        // ReadEntry reads through a window at the data offset plus the entry offset, so stale
        // offsets would read the wrong bytes.
        EXPECT_EQ(ReadEntry(*const_cast<KZArchive*>(a), f), expected->second) << f.mpName;
      }
    EXPECT_EQ(disk.List("user"), std::vector<std::string>{"save.kzarch"}); // no temporary file left
  }
}

// Files open during a rewrite follow their entries to the new file: one
// whose entry moved reads the same bytes, one whose entry was replaced reads
// the new bytes, one whose entry was removed reads nothing more.
TEST(ArchiveRewrite, OpenFilesFollowTheirEntries) {
  const std::string t100 = TextBytes(100, 5);
  DiskSetup disk;
  WriteArchives("{\"archives\": [" +
                DescribeSorted(disk.Path("user/save.kzarch"), {{"a.txt", t100}, {"b.txt", "bravo"}, {"c.txt", "cc"}}) +
                "]}");
  disk.Put("src/a.src", TextBytes(150, 6));
  KZArchive archive;
  archive.Open(disk.EnginePath("user/save.kzarch"));
  // Opened before any rewrite; the checks below show each handle follows its entry into the new
  // file.
  std::unique_ptr<FileInterface> a(archive.OpenFile("a.txt", eFileModeRead));
  std::unique_ptr<FileInterface> b(archive.OpenFile("b.txt", eFileModeRead));
  std::unique_ptr<FileInterface> c(archive.OpenFile("c.txt", eFileModeRead));
  ASSERT_TRUE(a && b && c);
  // b is left at position 2 so the next read shows the position survives the rewrite.
  char first[2] = {};
  ASSERT_EQ(b->Read(first, 2), 2);
  // a.txt grows from 100 to 150 bytes, so b.txt and c.txt lie 50 bytes further on in the new file.
  ASSERT_TRUE(archive.SaveChanges({{disk.EnginePath("src/a.src"), "a.txt"}}));
  char rest[3] = {};
  EXPECT_EQ(b->Read(rest, 3), 3); // from where it stood
  EXPECT_EQ(std::string(first, 2) + std::string(rest, 3), "bravo");
  // ReadAll seeks to 0 first, so it gets the whole entry whatever b's position.
  EXPECT_EQ(ReadAll(b.get()), "bravo");
  EXPECT_EQ(ReadAll(a.get()), TextBytes(150, 6));
  ASSERT_TRUE(archive.RemoveFile("c.txt"));
  // Once c.txt is removed, its open handle reads nothing.
  EXPECT_EQ(ReadAll(c.get()), "");
  // b still reads correctly after a second rewrite, which moved it again.
  EXPECT_EQ(ReadAll(b.get()), "bravo");
}

// The user archive ends at the pad size; a larger one is written whole.
TEST(ArchiveRewrite, TheUserArchiveIsPaddedToThePadSize) {
  // A megabyte is far over the 1000-byte pad size; with the default pad size no message is
  // expected, so the archive must fit within it.
  const std::string megabyte = TextBytes(1000000, 7);
  struct Case {
    int32_t padSize;
    const char* message; // printed, or null
  } cases[] = {{KZArchive::kDefaultPadSize, nullptr}, {1000, "******** Archive is bigger than pad size!\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.padSize);
    DiskSetup disk;
    // The pad size is static and shared by every archive, so it is set per case and restored
    // below.
    KZArchive::SetPadSize(c.padSize);
    disk.Put("src/save.bin", megabyte);
    WriteArchives(DescribeSorted(disk.Path("expected.kzarch"), {{"save.bin", megabyte}}));
    const std::string expected = ReadBytes(disk.Path("expected.kzarch"));
    ConsoleCapture console;
    {
      KZArchive archive;
      archive.Open(disk.EnginePath("user/user.kzarch")); // no file yet: an empty archive
      // user.kzarch does not exist yet, so the save makes the whole file.
      ASSERT_TRUE(archive.SaveChanges({{disk.EnginePath("src/save.bin"), "save.bin"}}));
      EXPECT_EQ(ReadName(archive, "save.bin"), megabyte);
    }
    KZArchive::SetPadSize(KZArchive::kDefaultPadSize);
    const std::string written = ReadBytes(disk.Path("user/user.kzarch"));
    // With pad size 1000 the file is just the python archive; with the default pad size it is
    // exactly the pad size.
    ASSERT_EQ(written.size(), std::max<size_t>(expected.size(), size_t(c.padSize)));
    EXPECT_EQ(written.substr(0, expected.size()), expected);
    // Everything past the python writer's bytes must be zero padding.
    EXPECT_EQ(written.find_first_not_of('\0', expected.size()), std::string::npos);
    EXPECT_EQ(console.Has("******** Archive is bigger than pad size!\n"), c.message != nullptr);
  }
}

// A failure at any step: the archive file as it was, the same tables, the
// archive enabled and readable.
TEST(ArchiveRewrite, AFailureAtAnyStepLeavesTheArchive) {
  // The data runs a.txt at 0..100, b.txt at 100..300 and c.txt at 300..350.
  const Files files = {{"a.txt", TextBytes(100, 11)}, {"b.txt", TextBytes(200, 12)}, {"c.txt", TextBytes(50, 13)}};
  // 250 bytes replace b.txt's 200, so the new data is 100+250+50 = 400 bytes.
  const std::string replacement = TextBytes(250, 14);
  enum class Op { kSave, kRemove };
  struct Case {
    const char* what;
    Op op;
    // A negative atByte counts from the data offset D: -150 stops reads of user.kzarch at D+150,
    // inside b.txt; -200 stops the replacement's writes inside the new 250-byte b.txt; -1400 falls
    // past the 400 new data bytes, in the padding.
    FaultAt fault;
  } cases[] = {
      {"the temporary file cannot be made", Op::kSave, {Fault::kOpen, "temp.data", eFileModeWrite, 0}},
      {"reading the archive's data", Op::kSave, {Fault::kRead, "user.kzarch", eFileModeRead, -150}},
      {"writing the temporary file", Op::kSave, {Fault::kWrite, "temp.data", eFileModeWrite, 120}},
      {"reading the source", Op::kSave, {Fault::kRead, "new.save", eFileModeRead, 10}},
      {"reading the temporary file back", Op::kSave, {Fault::kRead, "temp.data", eFileModeRead, 300}},
      {"writing the header", Op::kSave, {Fault::kWrite, "user.kzarch", Fault::kReplacement, 8}},
      {"writing the data", Op::kSave, {Fault::kWrite, "user.kzarch", Fault::kReplacement, -200}},
      {"writing the padding", Op::kSave, {Fault::kWrite, "user.kzarch", Fault::kReplacement, -1400}},
      {"renaming over the archive", Op::kSave, {Fault::kCommit, "", 0, 0}},
      {"no tool directory", Op::kSave, {Fault::kNone, "", 0, 0}},
      {"removing: the temporary file cannot be made", Op::kRemove, {Fault::kOpen, "temp.data", eFileModeWrite, 0}},
      {"removing: reading the archive's data", Op::kRemove, {Fault::kRead, "user.kzarch", eFileModeRead, -250}},
      {"removing: writing the data", Op::kRemove, {Fault::kWrite, "user.kzarch", Fault::kReplacement, -100}},
      {"removing: renaming over the archive", Op::kRemove, {Fault::kCommit, "", 0, 0}},
      {"removing: no tool directory", Op::kRemove, {Fault::kNone, "", 0, 0}},
  };
  // Built in a scoped temporary folder that goes away at the block's end; only the bytes are kept.
  std::string before; // the python writer's archive, made once
  {
    testsupport::TempDir temp;
    WriteArchives(DescribeSorted(temp.Path() + "/user.kzarch", files));
    before = ReadBytes(temp.Path() + "/user.kzarch");
  }
  // A 65536-byte pad makes the file reach D+1400, so the padding fault is hit.
  KZArchive::SetPadSize(65536);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskSetup disk;
    WriteBytes(disk.Path("user/user.kzarch"), before);
    disk.Put("src/new.save", replacement);
    KZArchive archive;
    archive.Open(disk.EnginePath("user/user.kzarch"));
    // A snapshot taken before the failing call, compared after it.
    const std::vector<Entry> table = Table(archive);
    const int64_t dataOffset = archive.GetDataOffset();
    const uint32_t dataSize = archive.GetDataSize();
    ASSERT_EQ(table.size(), 3u);

    // For turns a negative atByte into a file offset using this archive's data offset.
    disk.fault = c.fault.For(dataOffset);
    // Chosen by the case's text; these cases have fault kind kNone.
    if (std::string(c.what).find("no tool directory") != std::string::npos)
      disk.fileSys.SetDirectory(FileSysBase::eToolDirectory, nullptr);
    ConsoleCapture console;
    const bool ok = c.op == Op::kSave ? archive.SaveChanges({{disk.EnginePath("src/new.save"), "b.txt"}})
                                      : archive.RemoveFile("b.txt");
    EXPECT_FALSE(ok);
    // hit shows the injected step was reached, so the false result came from it.
    EXPECT_TRUE(disk.fault.hit || c.fault.kind == Fault::kNone);
    if (c.fault.kind == Fault::kNone) {
      EXPECT_TRUE(console.Has("no tool directory is set"));
    }
    // Cleared before the checks, or a read fault on user.kzarch would also cut short the reads
    // below.
    disk.fault = Fault{};

    EXPECT_EQ(ReadBytes(disk.Path("user/user.kzarch")), before);
    // No temporary or partly written file is left beside the archive.
    EXPECT_EQ(disk.List("user"), std::vector<std::string>{"user.kzarch"});
    EXPECT_EQ(Table(archive), table);
    EXPECT_EQ(archive.GetDataOffset(), dataOffset);
    EXPECT_EQ(archive.GetDataSize(), dataSize);
    EXPECT_FALSE(archive.IsDisabled());
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadName(archive, name), bytes) << name;

    // And the same change goes through once nothing fails.
    disk.fileSys.SetDirectory(FileSysBase::eToolDirectory, disk.tool.get());
    const bool retried = c.op == Op::kSave ? archive.SaveChanges({{disk.EnginePath("src/new.save"), "b.txt"}})
                                           : archive.RemoveFile("b.txt");
    EXPECT_TRUE(retried);
    // After the retried removal b.txt no longer opens.
    EXPECT_EQ(ReadName(archive, "b.txt"), c.op == Op::kSave ? replacement : "<none>");
    // c.txt follows b.txt in the data, so it reads its own bytes only if its new offset was taken
    // up.
    EXPECT_EQ(ReadName(archive, "c.txt"), files[2].second);
  }
  // Returns the shared pad size to its default for later tests.
  KZArchive::SetPadSize(KZArchive::kDefaultPadSize);
}

// Refused rewrites change nothing: chunked data (a rewrite copies stored
// bytes), a file that is there but does not read, a name not held.
TEST(ArchiveRewrite, RefusedRewritesChangeNothing) {
  struct Case {
    const char* what;
    std::string options;
    // 30 cuts the python archive short so that its file does not read; -1 leaves it whole.
    int64_t keep; // bytes of the python archive kept (-1: all)
    const char* message;
  } cases[] = {
      {"chunked", ", \"compression\": 2", -1, "its data is chunked"},
      {"damaged", "", 30, "its file could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskSetup disk;
    WriteArchives(DescribeSorted(disk.Path("user/c.kzarch"), {{"a.txt", "alpha"}}, c.options));
    if (c.keep >= 0) WriteBytes(disk.Path("user/c.kzarch"), ReadBytes(disk.Path("user/c.kzarch")).substr(0, c.keep));
    disk.Put("src/b.src", "bravo");
    const std::string before = ReadBytes(disk.Path("user/c.kzarch"));
    KZArchive archive;
    archive.Open(disk.EnginePath("user/c.kzarch"));
    ConsoleCapture console;
    // Both the save and the delete are refused; the message identifies which reason applied.
    EXPECT_FALSE(archive.SaveChanges({{disk.EnginePath("src/b.src"), "b.txt"}}));
    EXPECT_FALSE(archive.DeleteFile("a.txt"));
    EXPECT_TRUE(console.Has(c.message));
    EXPECT_EQ(ReadBytes(disk.Path("user/c.kzarch")), before);
    // The chunked archive still serves a.txt; the cut-short one opens nothing.
    EXPECT_EQ(ReadName(archive, "a.txt"), c.keep < 0 ? "alpha" : "<none>");
  }
  // A second record, b.txt, is placed at offset 0 with size 5 over a.txt's bytes.
  DiskSetup disk;
  // "b.txt" shares the bytes of "a.txt": replacing both would copy them twice.
  WriteArchives("{\"out\": " + Quote(disk.Path("user/s.kzarch")) +
                ", \"files\": [{\"name\": \"a.txt\", \"text\": \"alpha\"}], \"records\": [{\"name\": \"b.txt\", "
                "\"offset\": 0, \"size\": 5}]}");
  const std::string before = ReadBytes(disk.Path("user/s.kzarch"));
  KZArchive archive;
  archive.Open(disk.EnginePath("user/s.kzarch"));
  // A name the archive does not hold is refused.
  EXPECT_FALSE(archive.RemoveFile("missing.txt"));
  EXPECT_FALSE(archive.RemoveFile("A.TXT")); // looked up as given
  disk.Put("src/x.src", "xx");
  disk.Put("src/y.src", "yyy");
  ConsoleCapture console;
  // Both targets are entries over the same five bytes, so the save is refused as a whole.
  EXPECT_FALSE(archive.SaveChanges({{disk.EnginePath("src/x.src"), "a.txt"}, {disk.EnginePath("src/y.src"), "b.txt"}}));
  EXPECT_TRUE(console.Has("replaced entries share bytes"));
  EXPECT_EQ(ReadBytes(disk.Path("user/s.kzarch")), before);
  // b.txt still reads the shared bytes, as before the refused save.
  EXPECT_EQ(ReadName(archive, "b.txt"), "alpha");
}

} // namespace
