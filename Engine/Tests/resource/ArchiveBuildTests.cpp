// Building archives from queued files, compared byte for byte with the
// python writer's archive of the same files, order and options; rebuilds,
// the data-layout dump, access logs and the release of user archives.
#include "resource/ArchiveWriteKit.h"
#include "resource/io/Blowfish.h"
#include "resource/io/RawDeflate.h"

#include <gtest/gtest.h>

namespace {

using namespace archivetest;
using filetest::ConsoleCapture;

// The build callback is a free function with no capture, so the fractions it receives are kept in
// this function-local static vector. Callers clear it before each build whose progress they check;
// builds given nullptr add nothing to it.
std::vector<float>& Progress() {
  static std::vector<float> sFractions;
  return sFractions;
}
void RecordProgress(float fraction) { Progress().push_back(fraction); }

// A source tree below "src\" (the game-data directory): (relative path, bytes).
using Tree = std::vector<std::pair<std::string, std::string>>;

// Writes every file below "src/" first and rescans once at the end, so the src directory reflects
// the whole tree before anything is queued from it.
void PutTree(DiskSetup& disk, const Tree& tree) {
  for (const auto& [path, bytes] : tree) disk.Put("src/" + path, bytes);
  disk.src->Rescan();
}

// Queues the tree's files in its order, each under its own folder.
void QueueTree(DiskSetup& disk, KZArchive& archive, const Tree& tree) {
  for (const auto& [path, bytes] : tree) {
    const String full = disk.EnginePath("src/" + path);
    // Each file is queued with its own directory as its folder. Being an ASSERT inside a void
    // helper, a refusal ends only this helper, with the failing path in the message, and the
    // calling test goes on to the build.
    ASSERT_TRUE(archive.QueueFile(full, full.DirectoryPart(), false)) << path;
  }
}

// Keeps the part after the last '/' and lowercases it, e.g. "Textures/Wood.TEX" gives "wood.tex".
// With no '/', find_last_of returns npos and npos + 1 wraps to 0, so "z.txt" is kept whole.
std::string BareLower(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// For each option set, the python writer's archive of the tree is written to expected.kzarch, and
// the engine builds the same queue into user/built.kzarch; the two files must match byte for byte.
TEST(ArchiveBuild, BuildsWhatThePythonWriterWrites) {
  const Tree tree = {
      {"z.txt", "top of the tree"},
      {"Textures/Wood.TEX", TextBytes(3000, 21)},
      {"sound/music/theme.bin", TextBytes(150000, 22)},
      {"empty.dat", ""},
      {"noise.bin", NoiseBytes(70000, 23)},
      {"a/dup.txt", "the first dup"},
      {"b/dup.txt", "the second dup"},
  };
  // The files at the top of the tree list the empty folder, which sorts first.
  const std::string folders = ", \"folders\": [\"\", \"a\\\\\", \"b\\\\\", \"sound\\\\music\\\\\", \"textures\\\\\"]";
  // One option set: archive version, compression word, chunk size in KiB and whether the data is
  // enciphered. Each value goes both into the python description and into the matching setter on
  // the built archive.
  struct Case {
    const char* what;
    int version;
    int compression;
    int chunkKib;
    bool encrypted;
  } cases[] = {
      {"stored", 9, 1, 64, false},
      {"chunked", 9, 2, 64, false},
      {"stored, enciphered", 9, 1, 64, true},
      {"chunked, enciphered", 9, 2, 64, true},
      {"32 KiB chunks", 9, 2, 32, false},
      {"version 5, chunked", 5, 2, 64, false},
      {"version 2", 2, 1, 64, false},
      {"compression word 0: stored", 9, 0, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh disk per case, so the tool directory starts empty and the temporaries check below
    // sees only this build's leftovers.
    DiskSetup disk;
    PutTree(disk, tree);
    Files files;
    // The expected entries carry bare lowercased names, the same names the built table is checked
    // against below.
    for (const auto& [path, bytes] : tree) files.emplace_back(BareLower(path), bytes);
    WriteArchives(DescribeSorted(disk.Path("expected.kzarch"), files,
                                 folders + ", \"version\": " + std::to_string(c.version) + ", \"compression\": " +
                                     std::to_string(c.compression) + ", \"chunk_kb\": " + std::to_string(c.chunkKib) +
                                     ", \"encrypted\": " + (c.encrypted ? "true" : "false")));
    auto archive = std::make_unique<KZArchive>();
    archive->SetPath(disk.EnginePath("user/built.kzarch"));
    archive->SetVersion(c.version);
    archive->SetCompression(c.compression);
    archive->SetChunkSizeKB(c.chunkKib);
    archive->SetEncrypted(c.encrypted);
    QueueTree(disk, *archive, tree);
    // No progress callback. A successful build must also empty the queue, which the next line
    // checks.
    ASSERT_TRUE(archive->BuildFromQueue(nullptr));
    EXPECT_EQ(archive->GetQueuedCount(), 0);
    EXPECT_EQ(ReadBytes(disk.Path("user/built.kzarch")), ReadBytes(disk.Path("expected.kzarch")));
    // The tool directory is where the build's temporary files go, so an empty listing means every
    // one of them was removed.
    EXPECT_EQ(disk.List("tool"), std::vector<std::string>{}); // temporaries deleted
    // The built object reads its new file, as does a fresh reader.
    KZArchive reread;
    reread.Open(disk.EnginePath("user/built.kzarch"));
    // The built object's in-memory tables must equal what a fresh Open reads from the new file, so
    // the build leaves the object as if it had reopened its output.
    EXPECT_EQ(Table(*archive), Table(reread));
    EXPECT_EQ(archive->GetFolders(), reread.GetFolders());
    for (KZArchive* a : {archive.get(), &reread}) {
      size_t i = 0;
      for (const KZArchive::FileInfo& f : a->GetFiles()) {
        // Matching on size as well as name separates the two dup.txt entries: "the first dup" is
        // 13 bytes and "the second dup" is 14.
        auto expected = std::find_if(files.begin(), files.end(), [&](const auto& file) {
          return file.first == f.mpName && file.second.size() == f.mSize;
        });
        ASSERT_NE(expected, files.end()) << f.mpName;
        EXPECT_EQ(ReadEntry(*a, f), expected->second) << f.mpName;
        ++i;
      }
      EXPECT_EQ(i, tree.size());
      // Asked for with mixed case, the lowercase "wood.tex" entry is still found in both objects,
      // and it returns the tree's second file.
      EXPECT_EQ(ReadName(*a, "Wood.tex"), tree[1].second);
    }
  }
}

// The queue's rules, where entries land, and the progress reported.
TEST(ArchiveBuild, QueueLayoutAndProgress) {
  DiskSetup disk;
  PutTree(disk, {{"Textures/Wood.tex", "0123456789"},
                 {"ten.bin", "0123456789"},
                 {"zero.bin", ""},
                 {"twenty.bin", "01234567890123456789"},
                 {"q1.bin", TextBytes(50000, 31)},
                 {"q2.bin", TextBytes(50000, 32)},
                 {"q3.bin", TextBytes(25000, 33)},
                 {"q4.bin", TextBytes(25000, 34)}});
  const String wood = disk.EnginePath("src/Textures/Wood.tex");
  const String textures = wood.DirectoryPart();
  {
    KZArchive archive;
    // A file given without a directory separator is refused, and so is a folder that is not a full
    // path.
    EXPECT_FALSE(archive.QueueFile("wood.tex", textures, false)); // no separator
    EXPECT_FALSE(archive.QueueFile(wood, "textures", false));
    EXPECT_TRUE(archive.QueueFile(wood, textures, false));
    String lower = wood;
    // The same path in lowercase counts as a duplicate of the queued file and is refused.
    EXPECT_FALSE(archive.QueueFile(lower.ToLower(), textures, false)); // the same path in any case
    // With the third argument true the repeat is accepted, so the build stores the same 10 bytes
    // twice, at offsets 0 and 10.
    EXPECT_TRUE(archive.QueueFile(lower, textures, true));
    archive.SetPath(disk.EnginePath("user/wood.kzarch"));
    ASSERT_TRUE(archive.BuildFromQueue(nullptr));
    KZArchive reread;
    reread.Open(disk.EnginePath("user/wood.kzarch"));
    EXPECT_EQ(Table(reread), (std::vector<Entry>{{"wood.tex", 0, 10}, {"wood.tex", 10, 10}}));
    String folder = disk.EnginePath("src/textures/");
    // The folder is kept lowercased with its trailing separator, and asking for that folder
    // returns the archive itself.
    EXPECT_EQ(reread.GetFolders(), FileNameSet{folder.ToLower()});
    EXPECT_EQ(reread.GetSubdirectory(folder), &reread);
  }
  // dataSizeWord is checked only for stored builds. The chunked case checks the sum of the stored
  // chunk sizes instead.
  struct Case {
    const char* what;
    int compression;
    std::vector<std::string> files;
    std::vector<Entry> table;
    // progress lists every call the callback receives, in order. The first entries are one per
    // queued file, so four files give 0.25, 0.5, 0.75 and 1.0.
    uint32_t dataSizeWord;
    std::vector<float> progress;
  } cases[] = {
      {"stored: 10, 0 and 20 bytes",
       1,
       {"ten.bin", "zero.bin", "twenty.bin"},
       {{"ten.bin", 0, 10}, {"twenty.bin", 10, 20}, {"zero.bin", 10, 0}},
       30,
       {1 / 3.0f, 2 / 3.0f, 1.0f, 1.0f}},
      {"stored: four files",
       1,
       {"q1.bin", "q2.bin", "q3.bin", "q4.bin"},
       {{"q1.bin", 0, 50000}, {"q2.bin", 50000, 50000}, {"q3.bin", 100000, 25000}, {"q4.bin", 125000, 25000}},
       150000,
       {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}},
      {"chunked: 150,000 bytes in three chunks",
       2,
       {"q1.bin", "q2.bin", "q3.bin", "q4.bin"},
       {{"q1.bin", 0, 50000}, {"q2.bin", 50000, 50000}, {"q3.bin", 100000, 25000}, {"q4.bin", 125000, 25000}},
       0, // the sum of the stored chunks, checked below
       {0.25f, 0.5f, 0.75f, 1.0f, 0.0f, 65536 / 150000.0f, 131072 / 150000.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KZArchive archive;
    archive.SetPath(disk.EnginePath("user/layout.kzarch"));
    archive.SetCompression(c.compression);
    for (const std::string& f : c.files)
      ASSERT_TRUE(archive.QueueFile(disk.EnginePath("src/" + f), disk.EnginePath("src/"), false));
    Progress().clear();
    ASSERT_TRUE(archive.BuildFromQueue(&RecordProgress));
    EXPECT_EQ(Table(archive), c.table);
    ASSERT_EQ(Progress().size(), c.progress.size());
    for (size_t i = 0; i < c.progress.size(); ++i) EXPECT_FLOAT_EQ(Progress()[i], c.progress[i]) << i;
    const int64_t fileSize = int64_t(ReadBytes(disk.Path("user/layout.kzarch")).size());
    if (c.compression == 1) {
      EXPECT_EQ(archive.GetDataSize(), c.dataSizeWord);
      // For stored data the data section runs from the data offset to the end of the file, so that
      // span equals the data size word.
      EXPECT_EQ(fileSize - archive.GetDataOffset(), c.dataSizeWord);
      // Files at the top list the empty folder, kept as a reader keeps it.
      String top = disk.EnginePath("src/");
      EXPECT_EQ(archive.GetFolders(), FileNameSet{top.ToLower()});
      continue;
    }
    ASSERT_EQ(archive.GetChunkCount(), 3);
    int64_t stored = 0;
    // The stored chunk sizes add up to the data size word and to the bytes after the data offset,
    // so the chunks are written back to back with nothing after them.
    for (int32_t s : archive.GetChunkSizes()) stored += s;
    EXPECT_EQ(archive.GetDataSize(), uint32_t(stored));
    EXPECT_EQ(fileSize - archive.GetDataOffset(), stored);
    // The third chunk: the last 18,928 bytes and 46,608 zero bytes.
    const std::string file = ReadBytes(disk.Path("user/layout.kzarch"));
    // The third chunk starts after the first two stored chunks. Its 18,928 bytes all come from
    // q4.bin, which fills 125,000 to 150,000, so they are q4's tail from byte 6,072.
    const int64_t third = archive.GetDataOffset() + archive.GetChunkSizes()[0] + archive.GetChunkSizes()[1];
    // The buffer is prefilled with 0x7f so the zero padding checked below must come from the
    // inflated chunk and not from the buffer. length goes in as the capacity.
    std::string inflated(65536, '\x7f');
    uint32_t length = 65536;
    ASSERT_EQ(
        RawUncompress(reinterpret_cast<uint8_t*>(inflated.data()), &length,
                      reinterpret_cast<const uint8_t*>(file.data()) + third, uint32_t(archive.GetChunkSizes()[2])),
        0);
    EXPECT_EQ(inflated.substr(0, 18928), ReadBytes(disk.Path("src/q4.bin")).substr(25000 - 18928));
    // 65,536 − 18,928 = 46,608: the last chunk is inflated to a full 64 KiB, padded with zero
    // bytes.
    EXPECT_EQ(inflated.substr(18928), std::string(46608, '\0'));
  }
}

// A chunk that deflates to 1,001 bytes: stored so, its first 1,000 bytes
// enciphered and the last one plain.
TEST(ArchiveBuild, AnEncipheredChunkKeepsItsTailPlain) {
  std::string piece, packed(65536, '\0');
  uint32_t packedLength = 0;
  // Tries noise lengths from 700 up to 899, each followed by zeros to 64 KiB. The loop stops at
  // the first piece whose level-9 raw deflate is exactly 1,001 bytes.
  for (size_t noise = 700; noise < 900 && packedLength != 1001; ++noise) {
    piece = NoiseBytes(noise, 41) + std::string(65536 - noise, '\0');
    // Reset on each try because RawCompress writes the output length back through this pointer.
    packedLength = 65536;
    ASSERT_EQ(RawCompress(reinterpret_cast<uint8_t*>(packed.data()), &packedLength,
                          reinterpret_cast<const uint8_t*>(piece.data()), 65536, 9),
              0);
  }
  // 1,000 bytes is 125 of Blowfish's 8-byte blocks, so a 1,001-byte chunk leaves exactly one byte
  // past the last whole block.
  ASSERT_EQ(packedLength, 1001u);
  DiskSetup disk;
  PutTree(disk, {{"piece.bin", piece}});
  KZArchive archive;
  archive.SetPath(disk.EnginePath("user/e.kzarch"));
  archive.SetCompression(2);
  archive.SetEncrypted(true);
  ASSERT_TRUE(archive.QueueFile(disk.EnginePath("src/piece.bin"), disk.EnginePath("src/"), false));
  ASSERT_TRUE(archive.BuildFromQueue(nullptr));
  ASSERT_EQ(archive.GetChunkCount(), 1);
  // The build's own deflate gives the same 1,001 bytes as the search above, and being the only
  // chunk it starts at the data offset.
  ASSERT_EQ(archive.GetChunkSizes()[0], 1001);
  const std::string file = ReadBytes(disk.Path("user/e.kzarch"));
  std::string chunk = file.substr(size_t(archive.GetDataOffset()), 1001);
  EXPECT_EQ(chunk[1000], packed[1000]);
  EXPECT_NE(chunk.substr(0, 1000), packed.substr(0, 1000));
  Blowfish cipher;
  cipher.Initialize();
  // A cipher set up by Initialize() alone, decrypting the first 1,000 bytes, gives back the
  // deflated chunk. So the build enciphered with that same setup and left the 1,001st byte as it
  // was.
  cipher.Decrypt(chunk.data(), 1000);
  EXPECT_EQ(chunk, packed.substr(0, 1001));
  EXPECT_EQ(ReadName(archive, "piece.bin"), piece);
}

TEST(ArchiveBuild, RebuildDropsExactNames) {
  const std::string a = TextBytes(40000, 51), b = TextBytes(100000, 52), c = TextBytes(9000, 53);
  for (int compression : {1, 2}) {
    SCOPED_TRACE(compression);
    DiskSetup disk;
    const std::string options = ", \"compression\": " + std::to_string(compression);
    // Two python archives with the same options: the one to rebuild holding a, b and c, and the
    // expected result holding only b and c.
    WriteArchives("{\"archives\": [" +
                  DescribeSorted(disk.Path("user/r.kzarch"), {{"a.tex", a}, {"b.tex", b}, {"c.tex", c}}, options) +
                  ", " + DescribeSorted(disk.Path("expected.kzarch"), {{"b.tex", b}, {"c.tex", c}}, options) + "]}");
    KZArchive archive;
    archive.Open(disk.EnginePath("user/r.kzarch"));
    // Partial reads leave chunks of the old layout in the cache.
    FileInterface* file = archive.OpenFile("b.tex", eFileModeRead);
    ASSERT_TRUE(file);
    std::string some(1000, '\0');
    // Reads 1,000 bytes from the middle of b.tex. For chunked data this leaves one chunk of the
    // old layout cached, and for stored data none.
    file->Seek(30000, 0);
    ASSERT_EQ(file->Read(some.data(), 1000), 1000);
    archive.CloseFile(file);
    EXPECT_EQ(archive.GetCachedChunkCount(), compression == 2 ? 1 : 0);

    // The archive is disabled before the rebuild, and a rebuild that runs ends with it enabled
    // again.
    archive.SetDisabled(true, false, "");
    // The names to drop compare exactly, so "A.TEX" matches nothing. The rebuild still succeeds
    // with the table unchanged.
    ASSERT_TRUE(archive.Rebuild({"A.TEX"})); // names compare exactly: nothing dropped
    EXPECT_EQ(Table(archive),
              (std::vector<Entry>{{"a.tex", 0, 40000}, {"b.tex", 40000, 100000}, {"c.tex", 140000, 9000}}));
    EXPECT_FALSE(archive.IsDisabled());
    ASSERT_TRUE(archive.Rebuild({"a.tex"}));
    // Dropping a.tex shifts the others down by its 40,000 bytes: b.tex goes from 40,000 to 0 and
    // c.tex from 140,000 to 100,000.
    EXPECT_EQ(Table(archive), (std::vector<Entry>{{"b.tex", 0, 100000}, {"c.tex", 100000, 9000}}));
    EXPECT_EQ(ReadBytes(disk.Path("user/r.kzarch")), ReadBytes(disk.Path("expected.kzarch")));
    // The rebuild empties the chunk cache, since chunks cut at the old offsets no longer fit the
    // new data.
    EXPECT_EQ(archive.GetCachedChunkCount(), 0);
    EXPECT_EQ(ReadName(archive, "b.tex"), b);
    EXPECT_EQ(ReadName(archive, "c.tex"), c);
    EXPECT_EQ(ReadName(archive, "a.tex"), "<none>");
  }
}

// A build or rebuild that fails at any step leaves the archive file as it
// was; a failed rebuild also keeps the tables, and ends enabled as any
// rebuild that got its first temporary file does.
TEST(ArchiveBuild, AFailedBuildLeavesTheOldFile) {
  const Tree tree = {{"a.tex", TextBytes(90000, 71)}, {"b.tex", TextBytes(5000, 72)}};
  enum class Op { kStored, kChunked, kRebuild };
  struct Case {
    const char* what;
    Op op;
    // The fault to inject: what fails, the file name it applies to, the mode or replacement the
    // file is opened with, and a byte position.
    FaultAt fault;
  } cases[] = {
      {"stored: no data file", Op::kStored, {Fault::kOpen, "data.temp", eFileModeWrite, 0}},
      {"stored: a source reads short", Op::kStored, {Fault::kRead, "a.tex", eFileModeRead, 70000}},
      {"stored: writing the data file", Op::kStored, {Fault::kWrite, "data.temp", eFileModeWrite, 1000}},
      {"stored: writing the archive", Op::kStored, {Fault::kWrite, "old.kzarch", Fault::kReplacement, 40}},
      {"stored: renaming over the archive", Op::kStored, {Fault::kCommit, "", 0, 0}},
      {"chunked: a source reads short", Op::kChunked, {Fault::kRead, "b.tex", eFileModeRead, 0}},
      {"chunked: reading the data back for chunks",
       Op::kChunked,
       {Fault::kRead, "uncompress_data.temp", eFileModeRead, 65536 + 100}},
      {"chunked: writing a chunk", Op::kChunked, {Fault::kWrite, "data.temp", eFileModeWrite, 10}},
      {"rebuild: reading the archive's data", Op::kRebuild, {Fault::kRead, "old.kzarch", eFileModeRead, -200}},
      {"rebuild: chunks of the kept data", Op::kRebuild, {Fault::kRead, "uncompressed_temp.data", eFileModeRead, 100}},
      {"rebuild: renaming over the archive", Op::kRebuild, {Fault::kCommit, "", 0, 0}},
  };
  // The old archive, stored and chunked, written once.
  std::string old[2];
  {
    // Both old archives are written once to a scratch folder: index 0 stored, index 1 chunked.
    // Each case then copies one over user/old.kzarch.
    testsupport::TempDir temp;
    const Files files = {{"a.tex", "the old a"}, {"b.tex", TextBytes(100000, 73)}, {"c.tex", "old c"}};
    WriteArchives("{\"archives\": [" + DescribeSorted(temp.Path() + "/0", files) + ", " +
                  DescribeSorted(temp.Path() + "/1", files, ", \"compression\": 2") + "]}");
    for (int i : {0, 1}) old[i] = ReadBytes(temp.Path() + "/" + std::to_string(i));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskSetup disk;
    PutTree(disk, tree);
    // Rebuild cases start from the chunked old archive.
    const std::string& before = old[c.op == Op::kStored ? 0 : 1];
    WriteBytes(disk.Path("user/old.kzarch"), before);
    KZArchive archive;
    std::vector<Entry> table;
    if (c.op == Op::kRebuild) {
      archive.Open(disk.EnginePath("user/old.kzarch"));
      table = Table(archive);
      archive.SetDisabled(true, false, "");
    } else {
      archive.SetPath(disk.EnginePath("user/old.kzarch"));
      archive.SetCompression(c.op == Op::kChunked ? 2 : 1);
      QueueTree(disk, archive, tree);
    }
    // The fault is armed only after the archive is opened or queued, so those steps read normally.
    // It is turned into the disk's fault using the archive's data offset.
    disk.fault = c.fault.For(archive.GetDataOffset());
    ConsoleCapture console;
    // The rebuild is asked to drop c.tex, so a rebuild that had run would have changed the file.
    EXPECT_FALSE(c.op == Op::kRebuild ? archive.Rebuild({"c.tex"}) : archive.BuildFromQueue(nullptr));
    EXPECT_TRUE(disk.fault.hit);
    // The fault is cleared before the checks, so reading the old file back cannot trip it again.
    disk.fault = Fault{};
    EXPECT_TRUE(ReadBytes(disk.Path("user/old.kzarch")) == before);
    // Only the old archive is left in the user folder, so no partly written replacement remains
    // beside it.
    EXPECT_EQ(disk.List("user"), std::vector<std::string>{"old.kzarch"});
    EXPECT_EQ(Table(archive), table); // the files packed before the failure are not entered
    if (c.op != Op::kRebuild) {
      EXPECT_EQ(disk.List("tool"), std::vector<std::string>{}); // temporaries deleted
      continue;
    }
    EXPECT_FALSE(archive.IsDisabled());
    // The failed rebuild keeps serving the old data, including c.tex, which it was asked to drop.
    EXPECT_EQ(ReadName(archive, "c.tex"), "old c");
    EXPECT_EQ(ReadName(archive, "b.tex"), TextBytes(100000, 73));
  }
}

TEST(ArchiveBuild, DumpListsEachOffsetOnce) {
  DiskSetup disk;
  // Records a and b share offset 0, and d's offset 4,294,967,295 is 2^32 − 1. The header's data
  // size is overridden to 8.
  WriteArchives("{\"out\": " + Quote(disk.Path("user/d.kzarch")) +
                ", \"records\": [{\"name\": \"a\", \"offset\": 0, \"size\": 5}, {\"name\": \"b\", \"offset\": 0, "
                "\"size\": 9}, {\"name\": \"c\", \"offset\": 5, \"size\": 3}, {\"name\": \"d\", \"offset\": "
                "4294967295, \"size\": 1}], \"override\": {\"data_size\": 8}}");
  KZArchive archive;
  archive.Open(disk.EnginePath("user/d.kzarch"));
  ConsoleCapture console;
  archive.Dump();
  std::string text;
  for (const auto& line : console.Lines()) {
    EXPECT_EQ(line.level, 0);
    text += line.text;
  }
  // d's offset prints as −1 and comes first, so offsets are read as signed and listed in ascending
  // order. Of the two records at 0 only a (size 5) is listed, and b's size 9 never appears. The
  // total is the header's 8.
  EXPECT_EQ(text, "ARCHIVE DUMP\noffset: -1\nsize: 1\noffset: 0\nsize: 5\noffset: 5\nsize: 3\nTotal DataSize = 8\n");
}

TEST(ArchiveBuild, AccessLogsNameWhatTheArchiveServes) {
  DiskSetup disk;
  WriteArchives("{\"archives\": [" + DescribeSorted(disk.Path("user/pack.kzarch"), {{"wood.tex", "wood"}}) + ", " +
                DescribeSorted(disk.Path("user/parent.kzarch"), {{"parent.txt", "parent"}}) + "]}");
  KZArchive parent;
  parent.Open(disk.EnginePath("user/parent.kzarch"));
  auto archive = std::make_unique<KZArchive>();
  archive->Open(disk.EnginePath("user/pack.kzarch"));
  archive->SetParent(&parent);
  archive->OpenAccessLog();
  // The first log is named after the archive with "_1" and a ".txt" extension. The file itself
  // lands in the tool directory, as the listing below shows.
  EXPECT_EQ(archive->GetAccessLogName(), disk.EnginePath("user/pack_1.txt"));
  // The log was opened while the storage bracket was held, and the bracket is released again
  // afterwards.
  EXPECT_EQ(disk.tool->mStorageBracketAtOpen, 1); // opened inside the storage bracket, which is left after
  EXPECT_EQ(GetStorageInUseCount(), 0);
  archive->OpenAccessLog(); // closes the first
  EXPECT_EQ(archive->GetAccessLogName(), disk.EnginePath("user/pack_2.txt"));
  // Served names are logged as they were asked for, so "Wood.tex" appears with its capital in
  // pack_2.txt.
  EXPECT_EQ(ReadName(*archive, "Wood.tex"), "wood");
  // Names served by the parent or not found write nothing to this archive's log.
  EXPECT_EQ(ReadName(*archive, "parent.txt"), "parent"); // served by the parent: not logged here
  EXPECT_EQ(ReadName(*archive, "missing.txt"), "<none>");
  // The prefetch adds no line either: the log holds only "Wood.tex".
  archive->PrefetchFile("wood.tex", 1);
  archive->CloseAccessLog();
  // This read comes after the log is closed and is not recorded.
  EXPECT_EQ(ReadName(*archive, "wood.tex"), "wood");
  EXPECT_EQ(disk.List("tool"), (std::vector<std::string>{"pack_1.txt", "pack_2.txt"}));
  EXPECT_EQ(ReadBytes(disk.Path("tool/pack_1.txt")), "");
  EXPECT_EQ(ReadBytes(disk.Path("tool/pack_2.txt")), "Wood.tex\n");
  archive->OpenAccessLog();
  // Destroying the archive closes its third log, which still leaves a third file on disk.
  archive.reset(); // closes the third log
  EXPECT_EQ(disk.List("tool").size(), 3u);
  // Without a tool directory nothing opens, but the name advances.
  disk.fileSys.SetDirectory(FileSysBase::eToolDirectory, nullptr);
  KZArchive other;
  other.Open(disk.EnginePath("user/pack.kzarch"));
  other.OpenAccessLog();
  other.OpenAccessLog();
  EXPECT_EQ(other.GetAccessLogName(), disk.EnginePath("user/pack_2.txt"));
  EXPECT_EQ(ReadName(other, "wood.tex"), "wood");
}

TEST(ArchiveBuild, UserArchivesLetGoOfTheirFiles) {
  DiskSetup disk;
  std::filesystem::create_directory(disk.Path("user/save"));
  disk.user->Rescan();
  // One archive in a subfolder with an uppercase name, one whose name carries "MEM", and one plain
  // archive. Each holds an f.txt containing its own name.
  const char* const names[] = {"save/USER.KZARCH", "MEMuser.kzarch", "other.kzarch"};
  std::string json = "{\"archives\": [";
  for (const char* name : names)
    json +=
        (json.back() == '[' ? "" : ", ") + DescribeSorted(disk.Path(std::string("user/") + name), {{"f.txt", name}});
  WriteArchives(json + "]}");
  ConsoleCapture console;
  std::vector<std::unique_ptr<KZArchive>> archives;
  for (const char* name : names) {
    archives.push_back(std::make_unique<KZArchive>());
    archives.back()->Open(disk.EnginePath(std::string("user/") + name));
    ASSERT_EQ(ReadName(*archives.back(), "f.txt"), name);
  }
  // After this call the archive in save/ still lists f.txt but reads nothing from it. The MEM
  // archive reads from its memory copy, and other.kzarch is unaffected.
  KZArchive::CloseUserArchiveFiles();
  EXPECT_EQ(ReadName(*archives[0], "f.txt"), "");       // its file is closed
  EXPECT_EQ(ReadName(*archives[1], "f.txt"), names[1]); // a memory copy
  EXPECT_EQ(ReadName(*archives[2], "f.txt"), names[2]);
  // Reopening its sources lets the save/ archive read its file again.
  archives[0]->ReopenSources();
  EXPECT_EQ(ReadName(*archives[0], "f.txt"), names[0]);
}

} // namespace
