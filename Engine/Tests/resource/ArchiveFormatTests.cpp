// Archives of every version and option, written by the independent python
// writer, read back through the archive classes.
#include "resource/ArchiveTestKit.h"
#include "resource/FileTestSupport.h"
#include "resource/io/RawDeflate.h"
#include "resource/io/SymbolCodeTable.h"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace {

using namespace archivetest;
using filetest::ConsoleCapture;

// One packed file: the name it is stored under, which may repeat, and its exact content, which may
// be binary or empty.
struct Entry {
  std::string name;
  std::string bytes;
};

// The content every fixture packs, in data order: raw chunks, a duplicate
// name, text over several chunks, an empty file.
const std::vector<Entry>& Entries() {
  // Built once, on the first call. The order fixes each entry's data offset: noise.bin at 0, the
  // first dup.txt at 140000, text.txt at 140021, then empty.dat and the second dup.txt both at
  // 290021, and tail.txt at 290040.
  static const std::vector<Entry> entries = {
      {"noise.bin", NoiseBytes(140000, 1)}, {"dup.txt", "the first copy of dup"},
      {"text.txt", TextBytes(150000, 2)},   {"empty.dat", ""},
      {"dup.txt", "and the second copy"},   {"tail.txt", TextBytes(1000, 3)},
  };
  return entries;
}

// Counts that make a code tree 44 branches deep (Fibonacci counts pair the
// growing subtree with the next leaf every time).
std::vector<std::pair<uint64_t, uint32_t>> DeepTable() {
  std::vector<std::pair<uint64_t, uint32_t>> table;
  // a and b walk the Fibonacci sequence, so the counts run 1, 1, 2, 3, 5 and so on. The last count
  // pushed is the 45th, 1134903170, and the largest sum, 2971215073, still fits in uint32_t.
  uint32_t a = 1, b = 1;
  for (int i = 0; i < 45; ++i) {
    // The multiplier is odd, so multiplying it by 1 to 45 gives 45 distinct 64-bit keys (the
    // product wraps modulo 2^64).
    table.emplace_back(0x9E3779B97F4A7C15ull * (i + 1), a);
    uint32_t next = a + b;
    a = b;
    b = next;
  }
  return table;
}

// Renders the pairs as a JSON array of [key, count] arrays; for example {{10,5},{20,5}} becomes
// [[10,5],[20,5]].
std::string TableJson(const std::vector<std::pair<uint64_t, uint32_t>>& table) {
  std::ostringstream s;
  s << "[";
  for (size_t i = 0; i < table.size(); ++i)
    s << (i ? "," : "") << "[" << table[i].first << "," << table[i].second << "]";
  return s.str() + "]";
}

// The writer's answer: the packed 32-bit words of the bit stream, the number of bits it wrote, and
// one code length per leaf in the table's leaf order.
struct Encoded {
  std::vector<uint32_t> words;
  uint64_t bits = 0;
  std::vector<uint32_t> lengths;
};

// The python writer's encoding of a stream of keys under a table.
Encoded EncodeSymbols(const std::vector<std::pair<uint64_t, uint32_t>>& table, const std::vector<uint64_t>& stream) {
  // Builds one JSON request holding both the table and the stream of keys to encode, and hands it
  // to the writer script's symbols mode.
  std::ostringstream in;
  in << "{\"table\": " << TableJson(table) << ", \"stream\": [";
  for (size_t i = 0; i < stream.size(); ++i) in << (i ? "," : "") << stream[i];
  in << "]}";
  auto result = testsupport::RunPython({"Engine/Tests/oracles/kzarch_writer.py", "symbols"}, {}, in.str());
  EXPECT_EQ(result.exitCode, 0);
  // {"words": [..], "bits": n, "lengths": [..]}
  auto numbers = [&](const char* key) {
    std::vector<uint64_t> out;
    size_t at = result.out.find(key);
    if (at == std::string::npos) return out;
    at = result.out.find_first_of("[0123456789", at + std::strlen(key));
    const bool list = result.out[at] == '[';
    std::istringstream s(result.out.substr(at + (list ? 1 : 0)));
    for (uint64_t v; s >> v;) {
      out.push_back(v);
      char sep = 0;
      if (!list || !(s >> sep) || sep != ',') break;
    }
    return out;
  };
  Encoded e;
  for (uint64_t w : numbers("\"words\"")) e.words.push_back(uint32_t(w));
  // at(0) throws if the output carries no bits number, so a malformed answer stops the test
  // instead of yielding a made-up count.
  e.bits = numbers("\"bits\"").at(0);
  for (uint64_t l : numbers("\"lengths\"")) e.lengths.push_back(uint32_t(l));
  return e;
}

// One fixture archive: how it was written.
struct Fixture {
  std::string file;
  // Defaults: version 9, compression word 1 (stored data, no chunks) and 64 KiB chunks. Only
  // compression 2 makes a chunked archive.
  int version = 9;
  int compression = 1;
  bool encrypted = false;
  int chunkKB = 64;
  // Appended raw before the closing brace of the description, so it must begin with a comma.
  std::string extra; // more JSON fields
};

// Crosses versions 1 to 10 with compression 1 and 2 and with plain and enciphered data, then
// appends four version-9 variants. That gives 4 archives for versions 1 and 2, 32 for versions 3
// to 10, and 40 in all.
std::vector<Fixture> VersionMatrix() {
  std::vector<Fixture> out;
  for (int v = 1; v <= 10; ++v)
    for (int compression : {1, 2})
      for (bool encrypted : {false, true}) {
        if (compression == 2 && v < 3) continue; // no compression word yet
        Fixture f;
        f.version = v;
        f.compression = compression;
        f.encrypted = encrypted;
        // For example, version 9, chunked and plain gives "v9cp.kzarch".
        f.file = "v" + std::to_string(v) + (compression == 2 ? "c" : "s") + (encrypted ? "e" : "p") + ".kzarch";
        out.push_back(f);
      }
  auto add = [&](const char* file, int compression, bool encrypted, int chunkKB, const char* extra = "") {
    out.push_back(Fixture{file, 9, compression, encrypted, chunkKB, extra});
  };
  add("chunk4k.kzarch", 2, true, 4);
  add("chunk128k.kzarch", 2, false, 128);
  // A compression word of 0 must also read as stored data: the main test expects its chunk count
  // to be zero.
  add("other_compression.kzarch", 0, false, 64);
  // Its settings match the other chunked, enciphered 64 KiB archives. It differs only by name: the
  // main test expects the reader to copy any archive whose name holds "MEM" into memory.
  add("packMEM.kzarch", 2, true, 64);
  return out;
}

// Writes every fixture archive once per suite into one shared temporary directory. Each test then
// loads the bytes it needs from there.
class ArchiveFormat : public ::testing::Test {
protected:
  // Runs once before the suite's first test. A single request describes every archive in the
  // matrix plus the wrong-key archive, and all are written by one call.
  static void SetUpTestSuite() {
    sTemp = new testsupport::TempDir();
    std::ostringstream json;
    json << "{\"archives\": [";
    std::vector<Fixture> fixtures = VersionMatrix();
    // Carries an explicit key through the extra field. Opening it must fail the checksum, while
    // the test still treats it as a readable archive file.
    fixtures.push_back(Fixture{"wrongkey.kzarch", 9, 1, true, 64, ", \"key_hex\": \"0102030405060708090a\""});
    for (size_t i = 0; i < fixtures.size(); ++i) json << (i ? "," : "") << Describe(fixtures[i]);
    json << "]}";
    WriteArchives(json.str());
  }
  static void TearDownTestSuite() {
    // sTemp is reset to null so that no test can reach the released directory.
    delete sTemp;
    sTemp = nullptr;
  }

  static std::string Describe(const Fixture& f) {
    std::ostringstream d;
    // Version 10 is described with the same option flags as version 9.
    const int v = std::min(f.version, 9);
    d << "{\"out\": " << Quote(sTemp->Path() + "/" + f.file) << ", \"version\": " << f.version
      << ", \"compression\": " << f.compression << ", \"encrypted\": " << (f.encrypted ? "true" : "false")
      << ", \"chunk_kb\": " << f.chunkKB << ", \"folders\": [\"Textures\\\\\", \"sound\\\\\"]"
      << ", \"option_a_off\": " << (v % 2 ? "false" : "true") << ", \"option_b_off\": " << (v % 2 ? "true" : "false");
    // Only versions 8 and up carry the deep symbol table, so the main test expects a table exactly
    // when the version is at least 8.
    if (v >= 8) d << ", \"symbols\": " << TableJson(DeepTable());
    d << ", \"files\": [";
    for (size_t i = 0; i < Entries().size(); ++i) {
      // Content is sent as hex so that the binary noise and the empty file pass through JSON
      // unchanged.
      std::string hex = testsupport::Hex(reinterpret_cast<const unsigned char*>(Entries()[i].bytes.data()),
                                         Entries()[i].bytes.size());
      d << (i ? "," : "") << "{\"name\": " << Quote(Entries()[i].name) << ", \"hex\": \"" << hex << "\"}";
    }
    d << "]" << f.extra << "}";
    return d.str();
  }

  static std::string Bytes(const std::string& file) { return ReadBytes(sTemp->Path() + "/" + file); }

  static testsupport::TempDir* sTemp;
};
testsupport::TempDir* ArchiveFormat::sTemp = nullptr;

// Reads the file in odd pieces and after seeks of each origin.
void CheckPieces(FileInterface* file, const std::string& expected, const std::string& what) {
  // Sizes are int32_t because the file interface reads, seeks and reports positions as int32_t.
  const int32_t size = int32_t(expected.size());
  ASSERT_EQ(file->GetSize(), size) << what;
  file->Seek(0, 0);
  // The buffer of 70000 bytes holds the largest piece, 65537.
  std::string buffer(70000, '\0');
  const int32_t pieces[] = {1, 7, 4093, 65537, 3};
  // Reads pieces of 1, 7, 4093, 65537 and 3 bytes in turn, so reads start and end at varied
  // offsets. A read may come back short only at the end of the file. A read of zero bytes before
  // the end fails the assertion, which also ends the loop.
  for (int32_t at = 0, i = 0; at < size; ++i) {
    const int32_t want = pieces[i % 5];
    const int32_t got = file->Read(buffer.data(), want);
    ASSERT_EQ(got, std::min(want, size - at)) << what << " at " << at;
    ASSERT_EQ(buffer.substr(0, size_t(got)), expected.substr(size_t(at), size_t(got))) << what << " at " << at;
    at += got;
  }
  struct Step {
    int32_t offset;
    int origin;
    int32_t read;
  } steps[] = {{size / 3, 0, 1000}, {-500, 1, 777}, {123, 2, 200}, {size, 0, 10}, {0, 2, 10}, {size - 1, 0, 5}};
  for (const Step& s : steps) {
    const int32_t position = file->Seek(s.offset, s.origin);
    // Origin 0 counts from the start and origin 2 counts back from the end. For a relative seek
    // the returned position is taken as given, because the previous read's length fixes it.
    const int32_t expectPosition = s.origin == 0 ? s.offset : s.origin == 2 ? size - s.offset : position;
    ASSERT_EQ(position, expectPosition) << what;
    const int32_t got = file->Read(buffer.data(), s.read);
    // Clamped at zero so that a position at or past the end expects an empty read rather than a
    // negative count.
    const int32_t available = std::max(0, std::min(s.read, size - position));
    ASSERT_EQ(got, available) << what << " seek " << s.offset << "/" << s.origin;
    // min keeps the substring start inside expected when the position equals the size.
    ASSERT_EQ(buffer.substr(0, size_t(got)), expected.substr(size_t(std::min(position, size)), size_t(got))) << what;
    ASSERT_EQ(file->GetPosition(), position + got) << what;
  }
}

TEST_F(ArchiveFormat, EveryVersionAndOptionServesExactBytes) {
  const auto deep = DeepTable();
  std::vector<uint64_t> stream;
  // Picks keys from the deep table by (i*7 + i/5) mod 45; for example, i = 10 gives 72 mod 45 =
  // 27.
  for (int i = 0; i < 300; ++i) stream.push_back(deep[(i * 7 + i / 5) % deep.size()].first);
  // Encoded once. Every archive of version 8 and up was described with this same table, so one
  // stream checks them all.
  const Encoded encoded = EncodeSymbols(deep, stream);

  for (const Fixture& f : VersionMatrix()) {
    SCOPED_TRACE(f.file);
    // A fresh blob fixture for each archive, so the read counters start at zero.
    BlobFixture blobs;
    blobs.blobs->Put(f.file, Bytes(f.file));
    ConsoleCapture console;
    std::unique_ptr<KZArchive> archive(blobs.Open(f.file));
    const int v = std::min(f.version, 9);
    // Versions 1 and 2 have no compression word, so they always read as stored (compression 1).
    const int compression = v >= 3 ? f.compression : 1;
    ASSERT_EQ(archive->GetFiles().size(), Entries().size());
    EXPECT_EQ(archive->GetVersion(), f.version);
    EXPECT_EQ(archive->IsEncrypted(), f.encrypted);
    EXPECT_EQ(archive->GetCompression(), compression);
    // Only versions 7 and up record a chunk size; older ones report the 64 KiB default.
    EXPECT_EQ(archive->GetChunkSizeKB(), v >= 7 ? f.chunkKB : 64);
    // The folders come back lower-cased, although they were written as "Textures\" and "sound\".
    EXPECT_EQ(archive->GetFolders(), (FileNameSet{"textures\\", "sound\\"}));
    EXPECT_EQ(archive->GetChunkCount() > 0, compression == 2);

    // Every entry, duplicates included, at the offset it was packed at.
    uint32_t offset = 0;
    // Matches on both name and offset. This tells the two dup.txt entries apart by offset, and
    // tells empty.dat from the second dup.txt, which share offset 290021, by name. The inner loop
    // does not stop early, so every matching record is read and checked.
    for (const Entry& e : Entries()) {
      bool found = false;
      for (const KZArchive::FileInfo& info : archive->GetFiles())
        if (e.name == info.mpName && info.mOffset == offset) {
          found = true;
          EXPECT_EQ(info.mSize, e.bytes.size());
          EXPECT_EQ(ReadEntry(*archive, info), e.bytes) << e.name << " at " << offset;
        }
      EXPECT_TRUE(found) << e.name << " at " << offset;
      offset += uint32_t(e.bytes.size());
    }
    for (const char* name : {"text.txt", "noise.bin", "tail.txt"}) {
      FileInterface* file = archive->OpenFile(name, eFileModeRead);
      ASSERT_NE(file, nullptr) << name;
      const std::string& expected =
          std::find_if(Entries().begin(), Entries().end(), [&](const Entry& e) { return e.name == name; })->bytes;
      CheckPieces(file, expected, name);
      // Below version 5 both options are on. From version 5 on, they follow Describe's flags: odd
      // versions keep A on and even versions keep B on. Version 10 counts as 9.
      EXPECT_EQ(file->IsStreamOptionAOn(), v < 5 || v % 2 == 1);
      EXPECT_EQ(file->IsStreamOptionBOn(), v < 5 || v % 2 == 0);
      EXPECT_EQ(file->GetFlags() & 0x110u, 0x110u);
      // An open file shares the archive's table pointer, which is null below version 8.
      EXPECT_EQ(file->GetSymbolTable(), archive->GetSymbolTable());
      archive->CloseFile(file);
    }

    // The symbol table of the header decodes the writer's stream.
    SymbolCodeTable* table = archive->GetSymbolTable();
    ASSERT_EQ(table != nullptr, v >= 8);
    if (table) {
      ASSERT_EQ(table->GetLeafCount(), int32_t(deep.size()));
      // Decoding starts at bit 0. After the loop, mBit must equal the writer's bit count, which
      // proves the reader consumed exactly the bits the writer produced.
      SymbolBitReader reader{encoded.words.data(), uint32_t(encoded.words.size()), 0};
      for (uint64_t key : stream) ASSERT_EQ(table->DecodeSymbol(reader).GetCRC(), key);
      EXPECT_EQ(reader.mBit, encoded.bits);
    }
    const bool memoryCopy = f.file.find("MEM") != std::string::npos;
    EXPECT_EQ(archive->GetDataFile()->IsMemoryFile(), memoryCopy);
    if (memoryCopy) {
      EXPECT_TRUE(console.Has("Copying \"packMEM.kzarch\" to memory.\n"));
      // The whole archive is taken in one read, and everything after is served from memory.
      EXPECT_EQ(blobs.blobs->Counters(f.file).reads, 1); // the one copy
    }
    EXPECT_FALSE(console.Has("Failed"));
  }
}

TEST_F(ArchiveFormat, AWrongKeyFailsTheChecksumAndLeavesTheArchiveEmpty) {
  BlobFixture blobs;
  blobs.blobs->Put("wrongkey.kzarch", Bytes("wrongkey.kzarch"));
  ConsoleCapture console;
  std::unique_ptr<KZArchive> archive(blobs.Open("wrongkey.kzarch"));
  // The message names the archive by the path the blob fixture gives it. The failed checksum is
  // reported on its own, not as an open failure.
  EXPECT_TRUE(console.Has("KZArchive '\\blobs\\wrongkey.kzarch' failed CRC test, check your encryption key!\n"));
  EXPECT_FALSE(console.Has("Failed to open archive"));
  EXPECT_TRUE(archive->GetFiles().empty());
  EXPECT_EQ(archive->OpenFile("text.txt", eFileModeRead), nullptr);
  // With no entries, a search for "*" finds nothing and returns an empty name.
  EXPECT_EQ(archive->FindFirstFile("*"), "");
}

// Symbol streams the writer encodes decode to the same keys.
TEST(SymbolCodeTableTest, DecodesTheWritersStreams) {
  // A fixed seed keeps the random table and streams the same on every run.
  std::mt19937 rng(11);
  std::vector<std::pair<uint64_t, uint32_t>> random;
  // Two draws are combined into one 64-bit key, with counts from 1 to 1000.
  for (int i = 0; i < 60; ++i) random.emplace_back(rng() | uint64_t(rng()) << 32, 1 + rng() % 1000);
  random.emplace_back(random[3].first, 50); // a repeated key adds to its leaf
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint32_t>> table;
  } cases[] = {
      {"equal counts pair in reading order", {{10, 5}, {20, 5}, {30, 5}, {40, 5}}},
      {"deep tree", DeepTable()},
      {"random counts", random},
      {"zero counts", {{1, 0}, {2, 0}, {3, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint64_t> stream;
    // Every key in the stream comes from the case's table, so each one has a leaf to decode to.
    for (int i = 0; i < 400; ++i) stream.push_back(c.table[rng() % c.table.size()].first);
    const Encoded e = EncodeSymbols(c.table, stream);
    SymbolCodeTable table;
    // All symbols must be added before BuildTree assigns the codes and lengths.
    for (auto [key, count] : c.table) table.AddSymbol(Symbol(key), count);
    table.BuildTree();
    std::vector<uint32_t> lengths;
    // Code lengths are gathered in the table's leaf-list order, which must match the order of the
    // writer's list.
    for (auto* leaf = table.GetLeaves().GetHead(); leaf; leaf = LinkedList<SymbolCodeTable::Node, 0>::Next(leaf))
      lengths.push_back(leaf->mCodeLength);
    EXPECT_EQ(lengths, e.lengths);
    SymbolBitReader reader{e.words.data(), uint32_t(e.words.size()), 0};
    for (uint64_t key : stream) ASSERT_EQ(table.DecodeSymbol(reader).GetCRC(), key);
    EXPECT_EQ(reader.mBit, e.bits);
  }
  // Equal counts: the first two leaves share the first inner node.
  SymbolCodeTable equal;
  for (uint64_t key : {10, 20, 30, 40}) equal.AddSymbol(Symbol(key), 5);
  equal.BuildTree();
  // 10 and 20 differ only in bit 1 of their codes, and 30 and 40 likewise, so bit 0 chooses
  // between the two inner nodes.
  EXPECT_EQ(equal.FindLeaf(Symbol(10))->mCode, 0u);
  EXPECT_EQ(equal.FindLeaf(Symbol(20))->mCode, 2u);
  EXPECT_EQ(equal.FindLeaf(Symbol(30))->mCode, 1u);
  EXPECT_EQ(equal.FindLeaf(Symbol(40))->mCode, 3u);

  // One symbol reads no bit; an empty table decodes Symbol 0 and reads none.
  const uint32_t word = 0xFFFFFFFF;
  SymbolCodeTable one;
  one.AddSymbol(Symbol(77), 3);
  one.BuildTree();
  SymbolBitReader reader{&word, 1, 0};
  EXPECT_EQ(one.DecodeSymbol(reader).GetCRC(), 77u);
  SymbolCodeTable empty;
  empty.BuildTree();
  EXPECT_EQ(empty.DecodeSymbol(reader).GetCRC(), 0u);
  // Still 0 after both decodes: neither the single-leaf table nor the empty one reads from the
  // stream.
  EXPECT_EQ(reader.mBit, 0u);
}

TEST(SymbolCodeTableTest, WritesWhatItReads) {
  FileMemory file;
  SymbolCodeTable table;
  for (auto [key, count] : DeepTable()) table.AddSymbol(Symbol(key), count);
  // Written without BuildTree, since only the keys and counts are stored.
  ASSERT_TRUE(table.Write(&file));
  // A 4-byte leaf count followed by 45 records of an 8-byte key and a 4-byte count: 4 + 540 = 544
  // bytes.
  EXPECT_EQ(file.GetSize(), 4 + 12 * 45);
  file.Seek(0, 0);
  SymbolCodeTable back;
  ASSERT_TRUE(back.Read(&file));
  ASSERT_EQ(back.GetLeafCount(), 45);
  // Read rebuilds the tree, not just the leaf list.
  EXPECT_NE(back.GetRoot(), nullptr);
  // A count that asks for more entries than the file holds reads nothing.
  FileMemory cut;
  // A little-endian count of 46, though only 45 records follow.
  const uint8_t header[] = {46, 0, 0, 0};
  cut.Write(header, 4);
  for (auto [key, count] : DeepTable()) {
    cut.Write(&key, 8);
    cut.Write(&count, 4);
  }
  cut.Seek(0, 0);
  EXPECT_FALSE(back.Read(&cut));
  // back held 45 leaves before this call, so the failed read also leaves the table empty instead
  // of partly filled.
  EXPECT_EQ(back.GetLeafCount(), 0);
}

// The engine's raw deflate makes the writer's chunks byte for byte: what an
// archive writer built on it produces, the reader's oracle produces too.
TEST_F(ArchiveFormat, RawCompressMakesTheWritersChunks) {
  BlobFixture blobs;
  blobs.blobs->Put("v9cp.kzarch", Bytes("v9cp.kzarch"));
  std::unique_ptr<KZArchive> archive(blobs.Open("v9cp.kzarch"));
  std::string data;
  for (const Entry& e : Entries()) data += e.bytes;
  constexpr uint32_t k = 65536;
  // The entries total 291040 bytes. Zero padding brings this up to five whole 64 KiB chunks
  // (327680 bytes), so each chunk is compressed in full.
  data.resize((data.size() + k - 1) / k * k, '\0');
  const std::string file = Bytes("v9cp.kzarch");
  // Chunks are stored back to back from the data offset, in the order of the chunk-size table.
  int64_t at = archive->GetDataOffset();
  int raw = 0;
  for (int32_t i = 0; i < archive->GetChunkCount(); ++i) {
    std::string packed(k, '\0');
    uint32_t length = k;
    const int status = RawCompress(reinterpret_cast<uint8_t*>(packed.data()), &length,
                                   reinterpret_cast<const uint8_t*>(data.data()) + size_t(i) * k, k, 9);
    // A chunk that cannot be made smaller than 64 KiB is stored raw, so its stored size is exactly
    // k.
    if (status != 0 || length >= k) {
      EXPECT_EQ(status, -5) << i; // did not fit
      packed = data.substr(size_t(i) * k, k);
      length = k;
      ++raw;
    }
    const int32_t stored = archive->GetChunkSizes()[i];
    ASSERT_EQ(uint32_t(stored), length) << i;
    EXPECT_EQ(file.substr(size_t(at), size_t(stored)), packed.substr(0, length)) << i;
    at += stored;
  }
  // noise.bin fills chunks 0 and 1 completely (bytes 0 to 131071). Chunk 2 starts with only 8928
  // noise bytes and then text, so it still compresses.
  EXPECT_EQ(raw, 2); // the noise
}

// ------------------------------------------------------- malformed headers

// A chunked, enciphered version-9 archive with a symbol table, then one
// forged field per row; every one must be refused with the open-failure
// message and leave an empty archive.
TEST(ArchiveHeader, MalformedHeadersAreRefused) {
  testsupport::TempDir temp;
  const std::string text = TextBytes(3000, 4);
  struct Row {
    const char* what;
    std::string json; // fields of the description
  } rows[] = {
      {"version 0", "\"version\": 0"},
      {"negative version", "\"version\": -3"},
      {"chunk count past the file", "\"override\": {\"chunk_count\": 100000}"},
      {"no chunks under an entry", "\"override\": {\"chunk_sizes\": []}"},
      {"symbol count past the file", "\"override\": {\"symbol_count\": 10000}"},
      {"chunk size 0", "\"override\": {\"chunk_kb\": 0}"},
      {"chunk size above 2048 KiB", "\"override\": {\"chunk_kb\": 2049}"},
      {"stored chunk size 0", "\"override\": {\"chunk_sizes\": [0]}"},
      {"stored chunk size above 2 MiB", "\"override\": {\"chunk_sizes\": [2097153]}"},
      {"deflated body size past the file", "\"override\": {\"compressed_size\": 1000000}"},
      {"negative deflated body size", "\"override\": {\"compressed_size\": -1}"},
      {"body size above 1032 times the deflated size", "\"override\": {\"header_size\": 10000000}"},
      {"body inflates short", "\"override\": {\"header_size\": 2000}"},
      {"negative body size", "\"override\": {\"header_size\": -5}"},
      {"plain body past the file", "\"version\": 5, \"override\": {\"header_size\": 100000}"},
      {"folder count past the body", "\"version\": 8, \"override\": {\"folder_count\": 1000}"},
      {"folder length past the body",
       "\"version\": 8, \"folders\": [\"abc\"], \"override\": {\"body_hex\": "
       "\"01000000ffffff7f00000000\"}"},
      {"file count past the body", "\"version\": 8, \"override\": {\"file_count\": 1000}"},
      {"name length past the body",
       "\"version\": 8, \"override\": {\"body_hex\": "
       "\"000000000100000064000000" +
           std::string(40, '0') + "\"}"},
      {"empty body", "\"version\": 8, \"override\": {\"body_hex\": \"\"}"},
      {"entry past the chunks", "\"records\": [{\"name\": \"far.txt\", \"offset\": 65000, \"size\": 1000}]"},
      {"entry of 2 GiB",
       "\"compression\": 1, \"records\": [{\"name\": \"huge.txt\", \"offset\": 0, \"size\": "
       "2147483648}]"},
  };
  std::ostringstream json;
  json << "{\"archives\": [";
  int index = 0;
  // Each archive is written to "<index>.kzarch". A row's fields follow the base fields, so a key
  // the row repeats, such as version, takes effect only if the later value wins.
  auto describe = [&](const std::string& fields) {
    json << (index ? "," : "") << "{\"out\": " << Quote(temp.Path() + "/" + std::to_string(index) + ".kzarch")
         << ", \"version\": 9, \"compression\": 2, \"encrypted\": true, \"symbols\": [[5, 1], [6, 2]]"
         << ", \"folders\": [\"data\\\\\"], \"files\": [{\"name\": \"a.txt\", \"text\": " << Quote(text) << "}]"
         << (fields.empty() ? "" : ", ") << fields << "}";
    ++index;
  };
  // Index 0 is the base archive, so the archive at index i was built from rows[i - 1].
  describe(""); // the base archive, accepted
  for (const Row& r : rows) describe(r.json);
  json << "]}";
  WriteArchives(json.str());

  for (int i = 0; i < index; ++i) {
    SCOPED_TRACE(i == 0 ? "base" : rows[i - 1].what);
    BlobFixture blobs;
    const std::string name = std::to_string(i) + ".kzarch";
    blobs.blobs->Put(name, ReadBytes(temp.Path() + "/" + name));
    ConsoleCapture console;
    std::unique_ptr<KZArchive> archive(blobs.Open(name));
    if (i == 0) {
      ASSERT_EQ(archive->GetFiles().size(), 1u);
      FileInterface* file = archive->OpenFile("a.txt", eFileModeRead);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(ReadAll(file), text);
      archive->CloseFile(file);
      continue;
    }
    EXPECT_TRUE(console.Has("Failed to open archive: \"\\blobs\\" + name + "\".\n"));
    EXPECT_TRUE(archive->GetFiles().empty());
    EXPECT_TRUE(archive->GetFolders().empty());
    // A refused archive keeps no symbol table and no data file, as well as no entries or folders.
    EXPECT_EQ(archive->GetSymbolTable(), nullptr);
    EXPECT_EQ(archive->GetDataFile(), nullptr);
    EXPECT_EQ(archive->OpenFile("a.txt", eFileModeRead), nullptr);
  }

  // The base archive cut at every byte of its header.
  BlobFixture blobs;
  const std::string whole = ReadBytes(temp.Path() + "/0.kzarch");
  blobs.blobs->Put("base.kzarch", whole);
  std::unique_ptr<KZArchive> base(blobs.Open("base.kzarch"));
  const int64_t headerEnd = base->GetDataOffset();
  // The header must be longer than 60 bytes, so that cutting at each of its bytes covers many
  // prefixes.
  ASSERT_GT(headerEnd, 60);
  // Each cut is a strict prefix of the header, from the empty file up to one byte short. Putting
  // the same name again replaces the previous blob.
  for (int64_t cut = 0; cut < headerEnd; ++cut) {
    blobs.blobs->Put("cut.kzarch", whole.substr(0, size_t(cut)));
    ConsoleCapture console;
    std::unique_ptr<KZArchive> archive(blobs.Open("cut.kzarch"));
    ASSERT_TRUE(console.Has("Failed to open archive")) << "cut at " << cut;
    ASSERT_TRUE(archive->GetFiles().empty()) << "cut at " << cut;
  }
}

// Stored data (any compression word but 2) never reads the chunk size or the
// chunk table: what a chunked archive is refused for opens a stored one.
TEST(ArchiveHeader, StoredArchivesIgnoreTheChunkFields) {
  testsupport::TempDir temp;
  const std::string text = TextBytes(3000, 5);
  // Each row gives chunk fields that a chunked archive is refused for, but with compression 1 or
  // 0, so the reader never reads them.
  const char* rows[] = {
      "\"compression\": 1, \"override\": {\"chunk_kb\": 0}",
      "\"compression\": 1, \"override\": {\"chunk_kb\": 2049}",
      "\"compression\": 1, \"override\": {\"chunk_sizes\": [0]}",
      "\"compression\": 0, \"override\": {\"chunk_sizes\": [2097153, 7], \"chunk_kb\": -1}",
  };
  std::ostringstream json;
  json << "{\"archives\": [";
  // No version is given, so each archive is written at the writer's default version.
  for (size_t i = 0; i < std::size(rows); ++i)
    json << (i ? "," : "") << "{\"out\": " << Quote(temp.Path() + "/" + std::to_string(i) + ".kzarch")
         << ", \"encrypted\": true, \"files\": [{\"name\": \"a.txt\", \"text\": " << Quote(text) << "}], " << rows[i]
         << "}";
  json << "]}";
  WriteArchives(json.str());
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i]);
    BlobFixture blobs;
    const std::string name = std::to_string(i) + ".kzarch";
    blobs.blobs->Put(name, ReadBytes(temp.Path() + "/" + name));
    ConsoleCapture console;
    std::unique_ptr<KZArchive> archive(blobs.Open(name));
    EXPECT_FALSE(console.Has("Failed to open archive"));
    FileInterface* file = archive->OpenFile("a.txt", eFileModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), text);
    archive->CloseFile(file);
  }
}

} // namespace
