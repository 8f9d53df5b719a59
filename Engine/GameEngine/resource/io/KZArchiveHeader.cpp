// Reading and writing an archive header. Every count and length read is
// bounded by the bytes that must hold it, in 64-bit arithmetic, before
// anything is allocated or read: a forged header ends as an empty archive,
// never as a read past a buffer or an allocation out of proportion to the
// file (a deflated body may state up to 1,032 times its stored size).
#include "Platform/LastError/LastError.h"
#include "core/Checksum.h"
#include "core/ConsoleHook.h"
#include "core/Heap.h"
#include "core/TempBuffer.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/KZArchive.h"
#include "resource/io/RawDeflate.h"
#include "resource/io/ScratchBlock.h"
#include "resource/io/SymbolCodeTable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>
#include <zlib.h>

namespace {

// Raw deflate gives at most this many bytes per stored byte.
constexpr int64_t kMaxInflateRatio = 1032;

// Reads of the file with the bytes it has left counted.
class FileCursor {
public:
  // Counts the bytes from the current position to the end of the file. Recount must run again
  // after anything else reads the file directly.
  explicit FileCursor(FileInterface* file) : mpFile(file) { Recount(); }
  void Recount() { mLeft = std::max<int64_t>(0, int64_t(mpFile->GetSize()) - mpFile->GetPosition()); }
  int64_t Left() const { return mLeft; }
  bool Bytes(void* buffer, int64_t n) {
    // A request for more than what is left fails without reading, so a forged length never reaches
    // Read.
    if (n < 0 || n > mLeft) return false;
    if (n > 0 && mpFile->Read(buffer, static_cast<int32_t>(n)) != n) return false;
    mLeft -= n;
    return true;
  }
  bool Word(uint32_t& value) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    // Words are stored little-endian.
    value = ReadLittleEndianU32(b);
    return true;
  }
  bool Signed(int32_t& value) {
    uint32_t w;
    if (!Word(w)) return false;
    value = static_cast<int32_t>(w);
    return true;
  }

private:
  FileInterface* mpFile;
  int64_t mLeft = 0;
};

// Reads of the header body.
class BodyCursor {
public:
  // Walks the header body in memory; every read is checked against the bytes left.
  BodyCursor(const uint8_t* data, int64_t size) : mpData(data), mLeft(size) {}
  int64_t Left() const { return mLeft; }
  bool Signed(int32_t& value) {
    if (mLeft < 4) return false;
    value = static_cast<int32_t>(ReadLittleEndianU32(mpData));
    Skip(4);
    return true;
  }
  // n bytes (n from the body, so bounded here).
  const uint8_t* Take(int32_t n) {
    // Returns a pointer into the body rather than a copy; it is valid only while the body buffer
    // lives.
    if (n < 0 || n > mLeft) return nullptr;
    const uint8_t* at = mpData;
    Skip(n);
    return at;
  }

private:
  void Skip(int64_t n) {
    mpData += n;
    mLeft -= n;
  }
  const uint8_t* mpData;
  int64_t mLeft;
};

} // namespace

bool KZArchive::ReadHeader(FileInterface* file) {
  CriticalSectionLock lock(&mLock);
  if (!file) return false;
  // The path is taken from the file's name only when none is set.
  if (mPath.empty()) SetPath(file->GetName());
  ResetHeader();
  // The parent link is cleared here and set again by LinkToGlobalParent only after a successful
  // parse.
  mpParent = nullptr;
  switch (ParseHeader(file)) {
    case HeaderResult::kOk: return true;
    case HeaderResult::kChecksum:
      // The fields read so far stay; the tables stay empty.
      ConsoleHookPrint(0, nullptr, ("KZArchive '" + mPath + "' failed CRC test, check your encryption key!\n").c_str());
      return false;
    case HeaderResult::kMalformed: break;
  }
  // A malformed header resets every field read before the fault, leaving an empty archive.
  ResetHeader();
  ConsoleHookPrint(0, nullptr, ("Failed to open archive: \"" + mPath + "\".\n").c_str());
  return false;
}

KZArchive::HeaderResult KZArchive::ParseHeader(FileInterface* file) {
  FileCursor in(file);
  int32_t version = 0;
  // A version below 1 has no tables (its writer repeats the word in place
  // of every field): refused.
  if (!in.Signed(version) || version < 1) return HeaderResult::kMalformed;
  mVersion = version;
  uint32_t word = 0;
  if (!in.Word(word)) return HeaderResult::kMalformed;
  // Any nonzero word marks the archive as enciphered.
  mbEncrypted = word != 0;
  if (version >= 2 && !in.Word(mReservedWord)) return HeaderResult::kMalformed;
  if (version >= 3) {
    int32_t chunkCount = 0;
    if (!in.Signed(mCompression) || !in.Signed(chunkCount)) return HeaderResult::kMalformed;
    if (chunkCount > 0) {
      // Each chunk needs 4 bytes, so the count is bounded before GrowTo. For example, 1,000,000
      // chunks require 4,000,000 bytes left in the file.
      if (int64_t(chunkCount) * 4 > in.Left()) return HeaderResult::kMalformed;
      mChunkSizes.GrowTo(chunkCount);
      if (!mChunkSizes.mpStorage) return HeaderResult::kMalformed;
      // The chunk table is read in batches of 1,024 words into a 4 KiB stack buffer, one Read per
      // batch.
      constexpr int32_t kBatch = 1024;
      uint8_t bytes[kBatch * 4];
      for (int32_t done = 0; done < chunkCount;) {
        const int32_t n = std::min(kBatch, chunkCount - done);
        if (!in.Bytes(bytes, int64_t(n) * 4)) return HeaderResult::kMalformed;
        for (int32_t i = 0; i < n; ++i) mChunkSizes.Append(static_cast<int32_t>(ReadLittleEndianU32(bytes + 4 * i)));
        done += n;
      }
    }
    if (!in.Word(mDataSize)) return HeaderResult::kMalformed;
  }
  if (version >= 4 && !(in.Word(mReservedWords4[0]) && in.Word(mReservedWords4[1]))) return HeaderResult::kMalformed;
  if (version >= 5) {
    if (!in.Word(word)) return HeaderResult::kMalformed;
    mbStreamOptionAOff = word != 0;
    if (!in.Word(word)) return HeaderResult::kMalformed;
    mbStreamOptionBOff = word != 0;
  }
  // Before version 7 the chunk size keeps the value ResetHeader left.
  if (version >= 7 && !in.Signed(mChunkSizeKB)) return HeaderResult::kMalformed;
  // Only chunked data reads the chunk size and the chunk table; a stored
  // chunk must fit the staging buffer.
  if (mCompression == 2) {
    if (mChunkSizeKB < 1 || mChunkSizeKB > kMaxChunkSizeKB) return HeaderResult::kMalformed;
    for (int32_t size : mChunkSizes)
      if (size < 1 || size > kStagingBytes) return HeaderResult::kMalformed;
  }
  if (version >= 8) {
    uint8_t flag = 0;
    if (!in.Bytes(&flag, 1)) return HeaderResult::kMalformed;
    if (flag == 1) {
      mpSymbolTable = new SymbolCodeTable();
      if (!mpSymbolTable->Read(file)) return HeaderResult::kMalformed;
      // The symbol table reads from the file itself, so the byte count is taken again afterwards.
      in.Recount();
    }
  }
  uint32_t crc = 0;
  // The CRC exists from version 9 and is checked against the body after deciphering.
  if (version >= 9 && !in.Word(crc)) return HeaderResult::kMalformed;

  int32_t headerSize = 0;
  if (!in.Signed(headerSize) || headerSize < 0) return HeaderResult::kMalformed;
  // The body is deflated only from version 6 and only in chunked archives; otherwise it is read as
  // stored.
  const bool deflated = version >= 6 && mCompression == 2;
  int32_t packedSize = 0;
  if (deflated) {
    if (!in.Signed(packedSize) || packedSize < 0 || packedSize > in.Left()) return HeaderResult::kMalformed;
    // Bounds the inflated size. For example, a packedSize of 100 allows a headerSize of at most
    // 103,200, and a packedSize of 0 allows only 0.
    if (headerSize > kMaxInflateRatio * packedSize) return HeaderResult::kMalformed;
  } else if (headerSize > in.Left()) {
    return HeaderResult::kMalformed;
  }
  ScratchBlock body(headerSize);
  if (!body.Data()) return HeaderResult::kMalformed;
  if (deflated) {
    // At least one byte is requested, so an empty packed body still gets a block.
    auto* packed = static_cast<uint8_t*>(Heap::Alloc(size_t(std::max(packedSize, 1))));
    uint32_t length = static_cast<uint32_t>(headerSize);
    const bool inflated = packed && in.Bytes(packed, packedSize) &&
                          RawUncompress(body.Data(), &length, packed, static_cast<uint32_t>(packedSize)) == 0 &&
                          length == static_cast<uint32_t>(headerSize);
    Heap::Free(packed);
    if (!inflated) return HeaderResult::kMalformed;
  } else if (!in.Bytes(body.Data(), headerSize)) {
    return HeaderResult::kMalformed;
  }
  if (mbEncrypted) {
    mCipher.Initialize();
    // Deciphers whole 8-byte blocks only, matching the writer's enciphering.
    mCipher.Decrypt(body.Data(), size_t(headerSize) & ~size_t(7));
  }
  // The CRC covers the deciphered body, just as the writer computes it before enciphering.
  if (version >= 9 && Crc32Update(0, body.Data(), size_t(headerSize)) != crc) return HeaderResult::kChecksum;
  if (!ParseBody(body.Data(), headerSize)) return HeaderResult::kMalformed;

  // The data space begins right after the header.
  mDataOffset = file->GetPosition();
  LinkToGlobalParent();
  // A chunked archive also needs its job set, the staging buffer and the cache index before any
  // read.
  if (mCompression == 2 && !PrepareChunkReading()) return HeaderResult::kMalformed;
  return HeaderResult::kOk;
}

bool KZArchive::ParseBody(const uint8_t* data, int64_t size) {
  BodyCursor body(data, size);
  int32_t folderCount = 0;
  if (!body.Signed(folderCount)) return false;
  // Each folder needs at least its 4-byte length word, so the count is bounded by the bytes left.
  if (folderCount > 0 && int64_t(folderCount) * 4 > body.Left()) return false;
  FileSysBase* fileSys = FileSysBase::Get();
  const String base = fileSys ? fileSys->GetDirectoryPath(FileSysBase::eGameDataDirectory) : String();
  for (int32_t i = 0; i < folderCount; ++i) {
    int32_t length = 0;
    const uint8_t* text = body.Signed(length) ? body.Take(length) : nullptr;
    if (!text) return false;
    // Folders are stored relative to the game-data directory; the directory is prefixed and the
    // result lower-cased.
    String folder = base + String(reinterpret_cast<const char*>(text), size_t(length));
    mFolders.insert(folder.ToLower());
  }

  int32_t fileCount = 0;
  if (!body.Signed(fileCount)) return false;
  // A zero or negative file count leaves the table empty and still succeeds.
  if (fileCount <= 0) return true;
  // An entry with an empty name still takes four words, 16 bytes.
  if (int64_t(fileCount) * 16 > body.Left()) return false;
  // A chunked archive's entries must lie within its chunks; a stored
  // archive's may pass the file's end (they read short).
  const int64_t dataSpace =
      mCompression == 2 ? int64_t(mChunkSizes.size()) * mChunkSizeKB * 1024 : std::numeric_limits<int64_t>::max();
  struct Record {
    const uint8_t* name;
    int32_t length;
    uint32_t offset;
    uint32_t size;
  };
  // Every entry is validated first, so the name pool is allocated once, holding each name plus its
  // terminator.
  std::vector<Record> records;
  records.reserve(size_t(fileCount));
  int64_t poolBytes = 0;
  for (int32_t i = 0; i < fileCount; ++i) {
    Record r{};
    int32_t reserved = 0, offset = 0, entrySize = 0;
    if (!body.Signed(r.length) || !(r.name = body.Take(r.length)) || !body.Signed(reserved) || !body.Signed(offset) ||
        !body.Signed(entrySize))
      return false;
    r.offset = static_cast<uint32_t>(offset);
    r.size = static_cast<uint32_t>(entrySize);
    // A file's size and position are 32-bit signed.
    if (r.size > uint32_t(INT32_MAX) || int64_t(r.offset) + r.size > dataSpace) return false;
    records.push_back(r);
    poolBytes += int64_t(r.length) + 1;
  }
  mpNamePool = static_cast<char*>(Heap::Alloc(size_t(poolBytes)));
  if (!mpNamePool) return false;
  char* at = mpNamePool;
  for (const Record& r : records) {
    std::memcpy(at, r.name, size_t(r.length));
    at[r.length] = '\0';
    // FileInfo names point into mpNamePool, so the pool must outlive the table.
    mFiles.insert(FileInfo{at, r.offset, r.size});
    at += r.length + 1;
  }
  return true;
}

// ------------------------------------------------------------------ writing

namespace {

// Writes the least significant byte first, the order ReadLittleEndianU32 expects.
void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A length word followed by the bytes, with no terminator, as BodyCursor::Take reads it.
void PutText(std::vector<uint8_t>& out, const String& text) {
  PutWord(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

} // namespace

// Returns the file position after the header, where the data begins, or -1 on failure. dataSize is
// both input and output.
int64_t KZArchive::WriteHeaderFor(FileInterface* output, const FileTable& files, const DArray<int32_t>& chunkSizes,
                                  uint32_t& dataSize) {
  if (!output) return -1;
  // Every write through WriteTo, so a failed one is noted.
  const auto writeAll = [&](const void* data, size_t n) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (n > 0) {
      const int32_t piece = static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
      if (!WriteTo(output, at, piece)) return false;
      at += piece;
      n -= size_t(piece);
    }
    return true;
  };
  const auto writeWords = [&](std::vector<uint8_t>& words) {
    const bool ok = writeAll(words.data(), words.size());
    words.clear();
    return ok;
  };
  // The body: folders as the reader expects them, relative to the game-data
  // directory; then every entry in table order.
  FileSysBase* fileSys = FileSysBase::Get();
  String base = fileSys ? fileSys->GetDirectoryPath(FileSysBase::eGameDataDirectory) : String();
  base.ToLower();
  std::vector<uint8_t> body;
  PutWord(body, static_cast<uint32_t>(mFolders.size()));
  for (const String& folder : mFolders) {
    String relative = folder;
    relative.ToLower();
    // The game-data prefix is stripped only at the start of the path.
    if (!base.empty() && relative.StartsWith(base)) relative.erase(0, base.size());
    PutText(body, relative);
  }
  PutWord(body, static_cast<uint32_t>(files.size()));
  uint64_t end = 0;
  for (const FileInfo& f : files) {
    String name(f.mpName);
    PutText(body, name.ToLower());
    PutWord(body, 0);
    PutWord(body, f.mOffset);
    PutWord(body, f.mSize);
    end = std::max<uint64_t>(end, uint64_t(f.mOffset) + f.mSize);
  }
  // For stored data, dataSize is the end of the furthest entry; for example, entries at 0 (100
  // bytes) and 100 (50 bytes) give 150. Chunked archives keep the caller's value.
  if (mCompression != 2) dataSize = static_cast<uint32_t>(end);
  if (body.size() > size_t(INT32_MAX)) return -1;
  const uint32_t headerSize = static_cast<uint32_t>(body.size());
  // The CRC is taken before enciphering, as ParseHeader checks it after deciphering.
  const uint32_t crc = Crc32Update(0, body.data(), body.size());
  if (mbEncrypted) {
    mCipher.Initialize();
    mCipher.Encrypt(body.data(), body.size() & ~size_t(7));
  }

  std::vector<uint8_t> words;
  PutWord(words, static_cast<uint32_t>(mVersion));
  if (mVersion < 1) {
    // Such a header has no fields: the word once more in their place.
    PutWord(words, static_cast<uint32_t>(mVersion));
    if (!writeWords(words) || !writeAll(body.data(), body.size())) return -1;
    return output->GetPosition();
  }
  PutWord(words, mbEncrypted ? 1 : 0);
  if (mVersion >= 2) PutWord(words, mReservedWord);
  if (mVersion >= 3) {
    PutWord(words, static_cast<uint32_t>(mCompression));
    PutWord(words, static_cast<uint32_t>(chunkSizes.size()));
    for (int32_t size : chunkSizes) PutWord(words, static_cast<uint32_t>(size));
    PutWord(words, dataSize);
  }
  if (mVersion >= 4) {
    // The first version-4 word is written as 0; the second is copied from mReservedWords4[1].
    PutWord(words, 0);
    PutWord(words, mReservedWords4[1]);
  }
  if (mVersion >= 5) {
    PutWord(words, mbStreamOptionAOff ? 1 : 0);
    PutWord(words, mbStreamOptionBOff ? 1 : 0);
  }
  if (mVersion >= 7) PutWord(words, static_cast<uint32_t>(mChunkSizeKB));
  if (mVersion >= 8) {
    // The symbol-table flag is a single byte, not a word.
    words.push_back(mpSymbolTable ? 1 : 0);
    if (mpSymbolTable) {
      // The pending words are flushed first, because the symbol table writes straight to the
      // output.
      if (!writeWords(words)) return -1;
      // The last error is cleared before the table writes, so any error afterwards was set during
      // that write.
      plat::SetLastError(plat::kErrorSuccess);
      if (!mpSymbolTable->Write(output)) return NoteWriteFailure(output->GetName()), -1;
    }
  }
  if (mVersion >= 9) PutWord(words, crc);
  PutWord(words, headerSize);
  if (mVersion >= 6 && mCompression == 2) {
    // compressBound sizes the buffer for the worst case.
    uLong bound = compressBound(uLong(body.size()));
    std::vector<uint8_t> packed(bound);
    uint32_t length = static_cast<uint32_t>(bound);
    if (RawCompress(packed.data(), &length, body.data(), headerSize, 9) != 0) return -1;
    // The packed length follows headerSize, the order ParseHeader reads them in.
    PutWord(words, length);
    if (!writeWords(words) || !writeAll(packed.data(), length)) return -1;
  } else if (!writeWords(words) || !writeAll(body.data(), body.size())) {
    return -1;
  }
  return output->GetPosition();
}

bool KZArchive::WriteHeader(FileInterface* output) {
  CriticalSectionLock lock(&mLock);
  // Starts from the current data size so chunked archives keep theirs; the members change only on
  // success.
  uint32_t dataSize = mDataSize;
  const int64_t end = WriteHeaderFor(output, mFiles, mChunkSizes, dataSize);
  if (end < 0) return false;
  mDataSize = dataSize;
  mDataOffset = end;
  return true;
}
