// Reading a chunked archive's data space, observed through a data file that
// counts its reads: the chunk cache, raw chunks, failures of single chunks.
#include "core/PlatformHooks.h"
#include "resource/ArchiveTestKit.h"
#include "resource/FileTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <zlib.h>

namespace {

using namespace archivetest;
using filetest::ConsoleCapture;

// The lines the platform's debugger output receives while it lives.
class DebugOutputCapture {
public:
  DebugOutputCapture() {
    GetPlatformHooks().mDebugOutput = [this](const char* text) {
      std::lock_guard<std::mutex> lock(mMutex);
      mLines.emplace_back(text);
    };
  }
  ~DebugOutputCapture() { ResetPlatformHooks(); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }

private:
  std::mutex mMutex;
  std::vector<std::string> mLines;
};

constexpr int64_t K = 65536;

// Chunks 0-9 text, 10-11 noise (stored raw), 12 the small file padded.
struct ChunkedArchive {
  std::string big = TextBytes(10 * K, 21);
  std::string noise = NoiseBytes(2 * K, 22);
  std::string small = TextBytes(100, 23);
  std::string data = big + noise + small;
  std::string bytes;

  explicit ChunkedArchive(bool encrypted = false) {
    testsupport::TempDir temp;
    const std::string out = temp.Path() + "/a.kzarch";
    WriteArchives("{\"out\": " + Quote(out) + ", \"compression\": 2, \"encrypted\": " + (encrypted ? "true" : "false") +
                  ", \"files\": [{\"name\": \"big.txt\", \"hex\": \"" + Hex(big) +
                  "\"}, {\"name\": \"noise.bin\", \"hex\": \"" + Hex(noise) +
                  "\"}, {\"name\": \"small.txt\", \"text\": " + Quote(small) + "}]}");
    bytes = ReadBytes(out);
  }
  static std::string Hex(const std::string& s) {
    return testsupport::Hex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  }
};

const ChunkedArchive& Plain() {
  static const ChunkedArchive archive;
  return archive;
}

std::vector<int64_t> CachedChunks(const KZArchive& archive) {
  std::vector<int64_t> out;
  for (int32_t i = 0; i < archive.GetCachedChunkCount(); ++i) out.push_back(archive.GetCachedChunk(i));
  return out;
}

// The stored position of a chunk in the archive file.
int64_t StoredPosition(const KZArchive& archive, int32_t chunk) {
  int64_t at = archive.GetDataOffset();
  for (int32_t i = 0; i < chunk; ++i) at += archive.GetChunkSizes()[i];
  return at;
}

// A window over the whole data space.
struct DataWindow {
  KZArchive_File file;
  explicit DataWindow(KZArchive& archive) {
    file.SetLocation(&archive, archive.GetDataOffset(), int64_t(archive.GetChunkCount()) * K);
  }
  std::string Read(int64_t at, int32_t n) {
    std::string out(size_t(n), '\0');
    file.Seek(int32_t(at), 0);
    out.resize(size_t(std::max(file.Read(out.data(), n), 0)));
    return out;
  }
};

TEST(ArchiveRead, ChunkCacheEdgeCases) {
  struct Read {
    int64_t at;
    int32_t length;
    int dataReads; // stored chunks read from the archive file
  };
  struct Case {
    const char* what;
    std::vector<Read> reads;
    std::vector<int64_t> cached; // oldest first, after the reads
  } cases[] = {
      {"10 bytes at 65,530 touch chunks 0 and 1; again from the cache", {{65530, 10, 2}, {65530, 10, 0}}, {0, 1}},
      {"200 KiB from 0: chunks 0-2 whole, chunk 3 cached", {{0, 204800, 4}}, {3}},
      {"nine chunks: the first is evicted",
       {{100, 10, 1},
        {K + 100, 10, 1},
        {2 * K + 100, 10, 1},
        {3 * K + 100, 10, 1},
        {4 * K + 100, 10, 1},
        {5 * K + 100, 10, 1},
        {6 * K + 100, 10, 1},
        {7 * K + 100, 10, 1},
        {8 * K + 100, 10, 1}},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a hit makes the entry newest", {{100, 10, 1}, {K + 100, 10, 1}, {150, 10, 0}}, {1, 0}},
      {"raw chunks are never cached", {{10 * K + 5, 10, 1}, {9 * K + 65000, 2000, 2}, {10 * K + 5, 10, 1}}, {9}},
      {"a hit between misses is skipped by a relative seek",
       {{2 * K + 5, 10, 1}, {K + 100, int32_t(2 * K), 2}},
       {1, 2, 3}},
      {"whole chunks only", {{K, int32_t(3 * K), 3}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlobFixture blobs;
    blobs.blobs->Put("a.kzarch", Plain().bytes);
    std::unique_ptr<KZArchive> archive(blobs.Open("a.kzarch"));
    ASSERT_EQ(archive->GetChunkCount(), 13);
    FileCounters& counters = blobs.blobs->Counters("a.kzarch");
    DataWindow window(*archive);
    for (const Read& r : c.reads) {
      const int before = counters.reads;
      ASSERT_EQ(window.Read(r.at, r.length), Plain().data.substr(size_t(r.at), size_t(r.length))) << r.at;
      EXPECT_EQ(counters.reads - before, r.dataReads) << r.at;
    }
    EXPECT_EQ(CachedChunks(*archive), c.cached);
  }
}

TEST(ArchiveRead, ReadAheadAsksForTheChunksAndAtLeast256KiB) {
  BlobFixture blobs;
  blobs.blobs->Put("a.kzarch", Plain().bytes);
  std::unique_ptr<KZArchive> archive(blobs.Open("a.kzarch"));
  FileCounters& counters = blobs.blobs->Counters("a.kzarch");
  DataWindow window(*archive);
  counters.readAheads.clear();
  // Chunks 1-10; the hint counts one chunk per K bytes asked: 1-9.
  window.Read(K + 7, int32_t(9 * K));
  const int64_t first = StoredPosition(*archive, 1);
  ASSERT_EQ(counters.readAheads.size(), 1u);
  EXPECT_EQ(counters.readAheads[0].first, first);
  EXPECT_EQ(counters.readAheads[0].second, std::max<int64_t>(StoredPosition(*archive, 10) - first, 262144));

  // An entry's prefetch goes to the stored position of its first chunk.
  counters.readAheads.clear();
  EXPECT_TRUE(archive->PrefetchFile("SMALL.txt", 3));
  ASSERT_EQ(counters.readAheads.size(), 1u);
  EXPECT_EQ(counters.readAheads[0], std::make_pair(int32_t(StoredPosition(*archive, 12)), int32_t(100)));
  // Positions outside the chunk table prefetch nothing.
  EXPECT_FALSE(archive->PrefetchData(archive->GetDataOffset() - 1, 10, 1));
  EXPECT_FALSE(archive->PrefetchData(archive->GetDataOffset() + 13 * K, 10, 1));
  EXPECT_EQ(counters.readAheads.size(), 1u);
}

TEST(ArchiveRead, FileWindowsSeekAndStopAtTheirEnds) {
  BlobFixture blobs;
  blobs.blobs->Put("a.kzarch", Plain().bytes);
  std::unique_ptr<KZArchive> archive(blobs.Open("a.kzarch"));
  FileCounters& counters = blobs.blobs->Counters("a.kzarch");
  FileInterface* small = archive->OpenFile("small.txt", eFileModeRead);
  ASSERT_NE(small, nullptr);
  char buffer[64];
  EXPECT_EQ(small->Seek(90, 0), 90);
  EXPECT_EQ(small->Read(buffer, 50), 10);
  EXPECT_EQ(std::string(buffer, 10), Plain().small.substr(90));
  EXPECT_EQ(small->Seek(10, 2), 90);
  EXPECT_EQ(small->Seek(-5, 1), 85);

  // Before the start nothing is read, and nothing outside the chunks.
  const int before = counters.reads;
  EXPECT_EQ(small->Seek(-100, 0), -100);
  EXPECT_EQ(small->Read(buffer, 10), 0);
  EXPECT_EQ(small->GetPosition(), -100);
  EXPECT_FALSE(small->ReadAhead(-800000, 10, 1));
  archive->SeekData(archive->GetDataOffset() - 70000, 0);
  EXPECT_EQ(archive->ReadData(buffer, 10), 0);
  archive->SeekData(archive->GetDataOffset() + 13 * K - 5, 0);
  EXPECT_EQ(archive->ReadData(buffer, 10), 0);
  EXPECT_EQ(counters.reads, before);

  // A clone reads on its own position.
  small->Seek(20, 0);
  FileInterface* clone = small->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Read(buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), Plain().small.substr(20, 5));
  EXPECT_EQ(small->GetPosition(), 20);
  EXPECT_EQ(clone->Write("x", 1), 0);
  archive->CloseFile(clone);
  archive->CloseFile(small);
}

// Chunk 3 of the plain archive broken in place; its neighbours still read.
TEST(ArchiveRead, ABrokenChunkFailsItsReadsOnly) {
  // A stream that ends after 100 bytes, padded to chunk 3's stored size.
  std::string shortStream(200, '\0');
  {
    std::string hundred(100, 'x');
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    s.next_in = reinterpret_cast<Bytef*>(hundred.data());
    s.avail_in = 100;
    s.next_out = reinterpret_cast<Bytef*>(shortStream.data());
    s.avail_out = 200;
    deflate(&s, Z_FINISH);
    deflateEnd(&s);
  }
  struct Breakage {
    const char* what;
    std::string bytes; // written over the start of chunk 3
    bool cut;          // the file ends in chunk 3 instead
    const char* message;
  } breakages[] = {
      {"invalid block type", std::string(1, '\x07'), false, "Failed to inflate archive data of \""},
      {"stream ends before the chunk does", shortStream, false, "Failed to inflate archive data of \""},
      {"file cut short", "", true, "Failed to read from archive data file. Expecting "},
  };
  struct Read {
    int64_t at;
    int32_t length;
    bool fails;
    bool failsWhenCut; // the chunks after 3 are gone too
  } reads[] = {
      {2 * K + 100, int32_t(2 * K), true, true},
      {3 * K + 10, 100, true, true},
      {2 * K + 10, 100, false, false},
      {4 * K + 10, 100, false, true},
      {2 * K, int32_t(3 * K), true, true},
      {3 * K, int32_t(K), true, true},
      {1 * K + 5, 10, false, false},
  };
  for (const Breakage& b : breakages) {
    SCOPED_TRACE(b.what);
    BlobFixture blobs;
    blobs.blobs->Put("a.kzarch", Plain().bytes);
    std::unique_ptr<KZArchive> archive(blobs.Open("a.kzarch"));
    const int64_t at = StoredPosition(*archive, 3);
    std::string& stored = blobs.blobs->Bytes("a.kzarch");
    if (b.cut) stored.resize(size_t(at + 17));
    else stored.replace(size_t(at), b.bytes.size(), b.bytes);

    DataWindow window(*archive);
    for (const Read& r : reads) {
      SCOPED_TRACE(r.at);
      ConsoleCapture console;
      DebugOutputCapture debug;
      window.file.Seek(int32_t(r.at), 0);
      std::string out(size_t(r.length), '\0');
      const int32_t got = window.file.Read(out.data(), r.length);
      if (b.cut ? r.failsWhenCut : r.fails) {
        EXPECT_EQ(got, 0);
        EXPECT_EQ(window.file.GetPosition(), r.at);
        // Each failure is one whole line. An inflate failure names the
        // archive on the console; a short read goes to the platform's
        // debugger output in its counts-only form, and not to the console.
        std::string path = archive->GetPath().c_str();
        path.pop_back(); // its folder form's separator
        const std::regex shortRead("Failed to read from archive data file\\. Expecting \\d+ bytes, got \\d+ bytes\n");
        if (b.cut) {
          EXPECT_TRUE(console.Lines().empty());
          ASSERT_FALSE(debug.Lines().empty());
          for (const std::string& line : debug.Lines()) EXPECT_TRUE(std::regex_match(line, shortRead)) << line;
        } else {
          EXPECT_TRUE(console.Has(b.message));
          EXPECT_TRUE(debug.Lines().empty());
          for (const ConsoleCapture::Line& line : console.Lines()) {
            EXPECT_NE(line.text.find("\"" + path + "\""), std::string::npos) << line.text;
            EXPECT_EQ(line.text.back(), '\n') << line.text;
          }
        }
        const std::vector<int64_t> cached = CachedChunks(*archive);
        EXPECT_EQ(std::count(cached.begin(), cached.end(), 3), 0);
        // The first read found an empty cache: what it filled is dropped.
        if (&r == reads) {
          EXPECT_TRUE(cached.empty());
        }
      } else {
        EXPECT_EQ(got, r.length);
        EXPECT_EQ(out, Plain().data.substr(size_t(r.at), size_t(r.length)));
      }
    }
  }
}

// Requests whose stored chunks pass the staging buffer go in rounds. Here
// the first round counts chunk 5 as cached, but the request's own head
// entry (chunk 4) evicts it, so the round outgrows the buffer and waits
// in the middle.
TEST(ArchiveRead, ARequestOverManyRounds) {
  const std::string text = TextBytes(13 * K, 41);
  std::string data = text.substr(0, 5 * K) + NoiseBytes(48 * 1024, 42) + std::string(16 * 1024, '\0') +
                     text.substr(6 * K) + NoiseBytes(40 * K, 43);
  testsupport::TempDir temp;
  WriteArchives("{\"out\": " + Quote(temp.Path() + "/r.kzarch") +
                ", \"compression\": 2, \"files\": [{\"name\": "
                "\"all.dat\", \"hex\": \"" +
                testsupport::Hex(reinterpret_cast<const unsigned char*>(data.data()), data.size()) + "\"}]}");
  BlobFixture blobs;
  blobs.blobs->Put("r.kzarch", ReadBytes(temp.Path() + "/r.kzarch"));
  std::unique_ptr<KZArchive> archive(blobs.Open("r.kzarch"));
  const auto& sizes = archive->GetChunkSizes();
  ASSERT_EQ(sizes.size(), 53);
  ASSERT_LT(sizes[5], K);
  ASSERT_GT(sizes[4] + 31 * K + sizes[5], KZArchive::kStagingBytes);

  DataWindow window(*archive);
  for (int chunk = 5; chunk <= 12; ++chunk) window.Read(chunk * K + 10, 10);
  ASSERT_EQ(CachedChunks(*archive), (std::vector<int64_t>{5, 6, 7, 8, 9, 10, 11, 12}));
  const int64_t from = 4 * K + 100, to = 50 * K + 7;
  EXPECT_EQ(window.Read(from, int32_t(to - from)), data.substr(size_t(from), size_t(to - from)));
  EXPECT_EQ(window.Read(0, int32_t(data.size())), data);
}

// Stored archives read the data file directly; an entry past the file's
// end reads short.
TEST(ArchiveRead, StoredEntriesPastTheFileEndReadShort) {
  testsupport::TempDir temp;
  WriteArchives("{\"out\": " + Quote(temp.Path() + "/s.kzarch") +
                ", \"files\": [{\"name\": \"abc.txt\", \"text\": \"abc\"}], \"records\": [{\"name\": \"past.txt\", "
                "\"offset\": 1, \"size\": 100}, {\"name\": \"far.txt\", \"offset\": 4000000000, \"size\": 10}]}");
  BlobFixture blobs;
  blobs.blobs->Put("s.kzarch", ReadBytes(temp.Path() + "/s.kzarch"));
  std::unique_ptr<KZArchive> archive(blobs.Open("s.kzarch"));
  for (auto [name, content] :
       {std::pair<const char*, const char*>{"abc.txt", "abc"}, {"past.txt", "bc"}, {"far.txt", ""}}) {
    FileInterface* file = archive->OpenFile(name, eFileModeRead);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(ReadAll(file), content) << name;
    archive->CloseFile(file);
  }
}

// Readers on several threads: each archive's lock and the shared staging
// buffer keep them apart.
TEST(ArchiveRead, ConcurrentReadersGetTheirOwnBytes) {
  static const ChunkedArchive enciphered(true);
  BlobFixture blobs;
  blobs.blobs->Put("a.kzarch", Plain().bytes);
  blobs.blobs->Put("b.kzarch", enciphered.bytes);
  std::unique_ptr<KZArchive> a(blobs.Open("a.kzarch"));
  std::unique_ptr<KZArchive> b(blobs.Open("b.kzarch"));
  std::atomic<int> mismatches{0};
  auto reader = [&](KZArchive* archive, const ChunkedArchive* content, uint32_t seed) {
    std::mt19937 rng(seed);
    FileInterface* file = archive->OpenFile("big.txt", eFileModeRead);
    std::string out;
    for (int i = 0; i < 40; ++i) {
      const int32_t at = int32_t(rng() % content->big.size());
      const int32_t n = int32_t(rng() % 150000);
      out.assign(size_t(n), '\0');
      file->Seek(at, 0);
      const int32_t got = file->Read(out.data(), n);
      if (out.substr(0, size_t(std::max(got, 0))) != content->big.substr(size_t(at), size_t(std::max(got, 0))) ||
          got != std::min<int32_t>(n, int32_t(content->big.size()) - at))
        ++mismatches;
    }
    archive->CloseFile(file);
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back(reader, t % 2 ? b.get() : a.get(), t % 2 ? &enciphered : &Plain(), t);
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
