// Reading a 64 MB chunked archive end to end through KZArchive_File::Read
// against a single-threaded zlib loop over the same stored chunks, plain and
// enciphered; and the cipher against OpenSSL's. Pin the process
// (taskset -c N) with one worker for the one-core ratio; more workers show
// how reading scales.
#include "Platform/SystemInfo/SystemInfo.h"
#include "TextLikeData.h"
#include "core/Checksum.h"
#include "core/ConsoleHook.h"
#include "resource/FileTestSupport.h"
#include "resource/io/Blowfish.h"
#include "resource/io/CipherKey.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/JobManager.h"
#include "resource/io/KZArchive.h"
#include "resource/io/RawDeflate.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstring>
#include <map>
#include <openssl/blowfish.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kChunk = 64 * 1024;
constexpr uint32_t kChunks = 1024; // 64 MiB of data
constexpr size_t kDataBytes = size_t(kChunk) * kChunks;

// Writes the value as four bytes, low byte first; for example, 0x00010000 (kChunk) becomes 00 00
// 01 00.
void PutLE32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One version-9 chunked archive holding "big.dat", and its stored chunks.
struct Archive {
  // The 64 MiB source; every read in the benchmarks below is checked against it.
  Bytes plain = Bytes(kDataBytes);
  Bytes file;
  // Filled only after the whole file is assembled, because earlier inserts into file could
  // reallocate it and leave these pointers dangling.
  std::vector<const uint8_t*> chunk; // stored chunk i inside file
  std::vector<uint32_t> size;
};

Archive BuildArchive(bool encrypted) {
  Archive a;
  bench::TextLikeSource(5).Fill(a.plain.data(), a.plain.size());
  Blowfish cipher;
  cipher.Initialize();
  Bytes area;
  Bytes packed(kChunk);
  for (uint32_t i = 0; i < kChunks; ++i) {
    const uint8_t* piece = a.plain.data() + size_t(i) * kChunk;
    uint32_t length = kChunk;
    // A piece stays raw at the full kChunk when compression reports an error or saves nothing, so
    // no stored chunk is longer than 64 KiB.
    if (RawCompress(packed.data(), &length, piece, kChunk, 9) != 0 || length >= kChunk) {
      std::memcpy(packed.data(), piece, kChunk);
      length = kChunk;
    }
    // Enciphering comes after compression and covers only whole 8-byte blocks; for a length of
    // 30001, the first 30000 bytes are enciphered and the last byte stays plain.
    if (encrypted) cipher.Encrypt(packed.data(), length & ~7u);
    area.insert(area.end(), packed.begin(), packed.begin() + length);
    a.size.push_back(length);
  }
  Bytes body;
  const std::string name = "big.dat";
  PutLE32(body, 0);
  PutLE32(body, 1);
  PutLE32(body, uint32_t(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  for (uint32_t w : {0u, 0u, uint32_t(kDataBytes)}) PutLE32(body, w);
  // The checksum covers the body before it is enciphered, so it is the same for the plain archive
  // and the enciphered one.
  const uint32_t crc = Crc32Update(0, body.data(), body.size());
  if (encrypted) cipher.Encrypt(body.data(), body.size() & ~size_t(7));
  // The 64 extra bytes give the compressor room for the case where the small body grows instead of
  // shrinking.
  Bytes packedBody(body.size() + 64);
  uint32_t packedLength = uint32_t(packedBody.size());
  RawCompress(packedBody.data(), &packedLength, body.data(), uint32_t(body.size()), 9);

  Bytes& f = a.file;
  // Header words, then one stored size per chunk, then the size of the chunk area; the compressed
  // body and the chunk area follow.
  for (uint32_t w : {9u, encrypted ? 1u : 0u, 2u, 2u, kChunks}) PutLE32(f, w);
  for (uint32_t s : a.size) PutLE32(f, s);
  for (uint32_t w : {uint32_t(area.size()), 0u, 0u, 0u, 0u, 64u}) PutLE32(f, w);
  f.push_back(0); // no symbol table
  for (uint32_t w : {crc, uint32_t(body.size()), packedLength}) PutLE32(f, w);
  f.insert(f.end(), packedBody.begin(), packedBody.begin() + packedLength);
  const size_t dataStart = f.size();
  f.insert(f.end(), area.begin(), area.end());
  // Chunk i starts at the data start plus the sizes of chunks 0 to i-1.
  for (size_t i = 0, at = dataStart; i < kChunks; at += a.size[i++]) a.chunk.push_back(f.data() + at);
  return a;
}

// On the first call, control passes both declarations, so both 64 MiB archives are built once,
// whichever one was asked for.
const Archive& GetArchive(bool encrypted) {
  static const Archive plain = BuildArchive(false);
  static const Archive enciphered = BuildArchive(true);
  return encrypted ? enciphered : plain;
}

// "\mem\": archive files served from memory.
class MemoryDirectory : public filetest::FakeDirectory {
public:
  MemoryDirectory() : FakeDirectory("\\mem\\") {}
  std::map<std::string, const Bytes*> mMemoryFiles;

  // Names are looked up by their exact bytes, with no case folding.
  bool FileExists(const String& name) override { return mMemoryFiles.count(name.c_str()); }
  FileInterface* OpenFile(const String& name, int) override {
    auto it = mMemoryFiles.find(name.c_str());
    if (it == mMemoryFiles.end()) return nullptr;
    auto* file = new FileInterface_MemBuffer();
    // The reader works on the archive's own bytes, so every Archive must outlive the directory
    // that serves it; both are function statics.
    file->SetBuffer(const_cast<uint8_t*>(it->second->data()), int32_t(it->second->size()), 0, false);
    return file;
  }
};

// Arguments: enciphered (0/1), workers (0: one per processor of the
// affinity mask), bytes per Read (0: the whole file in one call).
void BM_ArchiveRead(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  const Archive& a = GetArchive(encrypted);
  // A value of 0 in the second or third argument selects one worker per processor or one Read for
  // the whole file.
  const int workers = state.range(1) ? static_cast<int>(state.range(1)) : plat::ProcessorCount();
  const int32_t piece = state.range(2) ? static_cast<int32_t>(state.range(2)) : int32_t(kDataBytes);
  SetConsoleHook([](int, const char*, const char*) {});
  JobManager_Async manager(workers);
  // The manager is installed before the archive opens and is cleared only after the archive's
  // scope has closed, because the manager is a local that dies at the end of this function.
  KZArchive::SetJobManager(&manager);
  {
    FileSysBase fileSys;
    auto* folder = new MemoryDirectory();
    folder->mMemoryFiles["big.kzarch"] = &a.file;
    fileSys.AddSearchDirectory(folder, false);
    {
      KZArchive archive;
      archive.Open("\\mem\\big.kzarch");
      FileInterface* file = archive.OpenFile("big.dat", eFileModeRead);
      Bytes out(kDataBytes);
      bool ok = file != nullptr;
      for (auto _ : state) {
        if (!ok) break;
        file->Seek(0, 0);
        // The piece size must divide 64 MiB exactly, so that the last Read ends at the end of out;
        // with 1 << 20, that is 64 Reads per pass. A short Read ends the loop.
        for (size_t at = 0; at < kDataBytes && ok; at += size_t(piece))
          ok = file->Read(out.data() + at, piece) == piece;
      }
      // Correctness is checked once, after timing, against the plain source.
      if (!ok || out != a.plain) state.SkipWithError("the archive did not give back its data");
      if (file) archive.CloseFile(file);
    }
    delete folder;
  }
  KZArchive::SetJobManager(nullptr);
  state.counters["workers"] = workers;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataBytes));
}
BENCHMARK(BM_ArchiveRead)
    ->ArgNames({"enciphered", "workers", "piece"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 1 << 20})
    ->Args({0, 2, 0})
    ->Args({0, 4, 0})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The single-threaded loop: every stored chunk deciphered (when enciphered,
// in a copy) and inflated with zlib into its place.
void BM_ZlibInflateLoop(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  const Archive& a = GetArchive(encrypted);
  Bytes out(kDataBytes);
  Bytes scratch(kChunk);
  Blowfish cipher;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kChunks; ++i) {
      const uint8_t* stored = a.chunk[i];
      if (encrypted) {
        // Deciphering works on a copy because the archive is const. Initialize runs for each
        // chunk, as each chunk of an archive read pays it too.
        std::memcpy(scratch.data(), stored, a.size[i]);
        cipher.Initialize();
        cipher.Decrypt(scratch.data(), a.size[i] & ~7u);
        stored = scratch.data();
      }
      z_stream s{};
      // The window bits of -15 make zlib read a raw deflate stream, with no zlib header or
      // trailer.
      inflateInit2(&s, -15);
      s.next_in = const_cast<Bytef*>(stored);
      s.avail_in = a.size[i];
      s.next_out = out.data() + size_t(i) * kChunk;
      s.avail_out = kChunk;
      benchmark::DoNotOptimize(inflate(&s, Z_FINISH));
      inflateEnd(&s);
    }
  }
  // Checked after timing, as in BM_ArchiveRead.
  if (out != a.plain) state.SkipWithError("the loop did not give back the data");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataBytes));
}
BENCHMARK(BM_ZlibInflateLoop)->ArgNames({"enciphered"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- cipher

constexpr size_t kCipherBytes = 1 << 20;

void BM_BlowfishDecrypt(benchmark::State& state) {
  // Each pass deciphers the output of the previous pass in place, so the contents drift, but the
  // work per byte stays the same.
  Bytes buffer(kCipherBytes, 0x5A);
  Blowfish cipher;
  cipher.Initialize();
  for (auto _ : state) {
    cipher.Decrypt(buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCipherBytes));
}
BENCHMARK(BM_BlowfishDecrypt);

void BM_OpenSslBlowfishEcb(benchmark::State& state) {
  Bytes buffer(kCipherBytes, 0x5A);
  BF_KEY key;
  // The key is the same CipherKey, and decryption runs one 8-byte block per ECB call, so both
  // ciphers do the same work on 1 MiB.
  BF_set_key(&key, int(CipherKey::Size()), CipherKey::Data());
  for (auto _ : state) {
    for (size_t i = 0; i < buffer.size(); i += 8) BF_ecb_encrypt(&buffer[i], &buffer[i], &key, BF_DECRYPT);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCipherBytes));
}
BENCHMARK(BM_OpenSslBlowfishEcb);

// What each enciphered chunk pays before deciphering: a copy of the schedule
// keyed once.
void BM_BlowfishInitialize(benchmark::State& state) {
  Blowfish cipher;
  for (auto _ : state) {
    cipher.Initialize();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlowfishInitialize);

// The full key schedule (521 encipherments) that a copy saves.
void BM_BlowfishKeySchedule(benchmark::State& state) {
  Blowfish cipher;
  for (auto _ : state) {
    cipher.InitializeWithKey(CipherKey::Data(), CipherKey::Size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlowfishKeySchedule);

} // namespace
