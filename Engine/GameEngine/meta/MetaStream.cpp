/*
 * Reads and writes meta streams. Opening picks either the caller's file, a file found by name, or
 * a new in-memory body. The magic chooses the format and the scrambling block size, and the
 * version table is read or collected. Reads pass through one buffer, refilled a piece or a block
 * at a time and unscrambled by block counter. Writes go into the memory body, and Close hands
 * header and body to a BlockWriter that scrambles full blocks. BeginBlock and EndBlock push and
 * pop a stack of block ends (read) or starts (write). Failures set the error flag with the first
 * reason given.
 */
#include "meta/MetaStream.h"

#include "core/ConsoleHook.h"
#include "core/Heap.h"
#include "core/Symbol.h"
#include "core/TempBuffer.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperation.h"
#include "meta/SerializedVersionInfo.h"
#include "resource/io/Blowfish.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/RefusedFiles.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Lengths, counts and hashes are moved with memcpy of their raw bytes, so a big-endian host would
// read every one of them reversed.
static_assert(std::endian::native == std::endian::little,
              "streams are little-endian and scalars are copied as they are");

namespace {

void Print(int level, const char* channel, const String& text) { ConsoleHookPrint(level, channel, text.c_str()); }

// One accepted magic word, the format it announces and its scrambling block size.
struct MagicRow {
  uint32_t mMagic;
  int mFormat;
  uint32_t mBlockSize; // 0: plain
};
constexpr MagicRow kMagics[] = {
    {MetaStream::kMagicFormat1, 1, 0},
    {MetaStream::kMagicFormat1Scrambled, 1, 64},
    {MetaStream::kMagicFormat2ScrambledA, 2, 128},
    {MetaStream::kMagicFormat2ScrambledB, 2, 128},
    {MetaStream::kMagicFormat2ScrambledC, 2, 128},
    {MetaStream::kMagicFormat3, 3, 0},
    {MetaStream::kMagicFormat3Scrambled, 3, 256},
};

// Close always scrambles in blocks of this size, and BlockWriter borrows mBlock to hold one, so it
// must not exceed mBlock's size.
constexpr uint32_t kWriteBlockSize = 256;
constexpr uint32_t kInitialBlockStack = 64;

// Directory paths the write path accepts as complete: a drive letter, a
// network path, or an absolute Linux path in either spelling.
bool IsQualifiedPath(const String& path) {
  // An empty path has no first character to test.
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  // "C:\x" is accepted by its second character, "save.bin" by neither test.
  return path.size() > 1 && (path[1] == ':' || path[1] == '\\');
}

// XORs the counter's four bytes, lowest first, into the first four bytes of every whole 8-byte
// group; bytes past the last whole group are left alone. For counter 0x01020304, bytes 0 to 3 get
// 04 03 02 01, and so do bytes 8 to 11.
void XorCounter(uint8_t* block, uint32_t size, uint32_t counter) {
  for (uint32_t g = 0; g + 8 <= size; g += 8) {
    block[g] ^= uint8_t(counter);
    block[g + 1] ^= uint8_t(counter >> 8);
    block[g + 2] ^= uint8_t(counter >> 16);
    block[g + 3] ^= uint8_t(counter >> 24);
  }
}

// Format 1 and 2 headers name classes by text: the name as it stands, then
// normalised, then with legacy names replaced; the last form's Symbol when
// none is described.
uint64_t ResolveStoredTypeName(const String& stored) {
  // Each form that finds no description is passed on to the next. The last form's hash is returned
  // even when unresolved, so the entry still has a hash and ReadHeaderBody clears the
  // versions-match flag.
  String form = stored;
  uint64_t hash = Symbol(form).GetCRC();
  if (MetaClassDescription::FindByHash(hash)) return hash;
  form = MetaClassDescription::NormalizeTypeName(form.c_str());
  hash = Symbol(form).GetCRC();
  if (MetaClassDescription::FindByHash(hash)) return hash;
  form = MetaClassDescription::UpdateLegacyTypeName(form);
  hash = Symbol(form).GetCRC();
  if (MetaClassDescription::FindByHash(hash)) return hash;
  Print(2, nullptr, "Warning! Didn't find meta class desription for " + QuotedName(stored) + "\n");
  return hash;
}

// Bytes to the output of Close: the magic plain, everything after it through
// the block transform when a cipher is given, a final part shorter than a
// block plain.
class BlockWriter {
public:
  // buffer must hold kWriteBlockSize bytes; Close passes the stream's mBlock.
  BlockWriter(FileInterface* out, uint8_t* buffer) : mpOut(out), mpBuffer(buffer) {}

  // From here on bytes go through the transform.
  void SetCipher(const Blowfish* cipher) { mpCipher = cipher; }

  // Without a cipher, bytes go straight out. With one, they collect into full blocks, each
  // scrambled with the next counter from 0. For 300 bytes, one block of 256 is emitted with
  // counter 0 and 44 wait for Finish.
  void Put(const void* data, uint32_t n) {
    if (!mpCipher) {
      Emit(data, n);
      return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (n > 0) {
      uint32_t c = std::min(n, kWriteBlockSize - mFill);
      std::memcpy(mpBuffer + mFill, in, c);
      mFill += c;
      in += c;
      n -= c;
      if (mFill == kWriteBlockSize) {
        MetaStream::ScrambleBlock(*mpCipher, mpBuffer, kWriteBlockSize, mCounter++);
        Emit(mpBuffer, kWriteBlockSize);
        mFill = 0;
      }
    }
  }
  // The leftover part shorter than a block goes out plain, matching how ReadBytesSlow leaves a
  // short final block undecoded.
  bool Finish() {
    if (mFill > 0) Emit(mpBuffer, mFill);
    mFill = 0;
    return mbOk;
  }
  void Emit(const void* data, uint32_t n) {
    // A short write only clears mbOk; later writes are still attempted, and Finish reports the
    // failure.
    if (n > 0 && mpOut->Write(data, int32_t(n)) != int32_t(n)) mbOk = false;
  }

private:
  FileInterface* mpOut;
  const Blowfish* mpCipher = nullptr;
  uint8_t* mpBuffer;
  uint32_t mFill = 0;
  uint32_t mCounter = 0;
  bool mbOk = true;
};

} // namespace

// Room for 64 nested blocks before the stack has to grow.
MetaStream::MetaStream() { mBlockEnds.GrowTo(kInitialBlockStack); }

MetaStream::~MetaStream() {
  // Close first, so a write-mode stream still writes its file; the cipher is owned and made by
  // ResetScrambling.
  Close();
  delete mpCipher;
}

void MetaStream::ClearState() {
  // Closing here lets one object be opened again with Open or ReadHeader.
  if (mpFile) Close();
  mbReadPastEnd = false;
  mVersions.Clear();
  mBlockEnds.Clear();
  DropReadBuffer();
  mbScrambled = false;
  // Write mode keeps these true; reading replaces them with the file's options.
  mbDebugStrings = true;
  mbBlockSizes = true;
  mFormat = 0;
}

void MetaStream::ScrambleBlock(const Blowfish& cipher, void* block, uint32_t size, uint32_t counter) {
  // The XOR comes before encryption here and after decryption in UnscrambleBlock, so the two undo
  // each other for the same counter.
  XorCounter(static_cast<uint8_t*>(block), size, counter);
  cipher.Encrypt(block, size);
}

void MetaStream::UnscrambleBlock(const Blowfish& cipher, void* block, uint32_t size, uint32_t counter) {
  cipher.Decrypt(block, size);
  XorCounter(static_cast<uint8_t*>(block), size, counter);
}

void MetaStream::ResetScrambling() {
  // The cipher is made once and reused. Resetting the counter and buffer makes the first block
  // after the magic counter 0, for reading and writing alike.
  if (!mpCipher) mpCipher = new Blowfish();
  mpCipher->Initialize();
  mBlockCounter = 0;
  DropReadBuffer();
  mBlockFilePos = 0;
}

// ------------------------------------------------------------------ failure

const char* MetaStream::GetErrorReason() const {
  // An explicit reason wins; otherwise a short read tells an early end from damage.
  if (mpErrorReason) return mpErrorReason;
  return mbReadPastEnd ? "the file ends early" : "damaged data";
}

void MetaStream::ReportError() {
  // Only once per stream, and only for a stream that failed.
  if (!HasError() || mbErrorReported) return;
  mbErrorReported = true;
  ReportReadFailure(mName, GetErrorReason());
}

void MetaStream::ReportReadFailure(const String& name, const char* reason) {
  ReportRefusal(name, "FileSystem", "Unable to read " + QuotedName(name) + ": " + reason + ".\n");
}

void MetaStream::ReportRefusal(const String& name, const char* channel, const String& line) {
  // FirstRefusal decides, so a file refused repeatedly in a run prints its line only the first
  // time.
  if (refusedfiles::FirstRefusal(name)) Print(0, channel, line);
}

void MetaStream::ReportRefused(const String& name, const char* channel, const String& line) {
  // The name is marked before printing, and the line prints at every call.
  refusedfiles::FirstRefusal(name);
  Print(0, channel, line);
}

void MetaStream::ReportRemap() {
  // The first line says what the engine would need, not that the file is
  // not used: the second does.
  Print(0, nullptr, "Need to remap " + mPath + "\n");
  // Shares mbErrorReported with ReportError, so the failure line is not printed twice.
  if (mbErrorReported) return;
  mbErrorReported = true;
  ReportReadFailure(mName, GetErrorReason());
}

// ------------------------------------------------------------------ opening

bool MetaStream::Open(const String& path, int mode, int32_t startOffset) {
  ClearState();
  // Any mode other than write is taken as read.
  mMode = mode == eMetaStreamMode_Write ? eMetaStreamMode_Write : eMetaStreamMode_Read;
  mName = path.FileName();
  FileSysBase* fs = FileSysBase::Get();

  if (mMode == eMetaStreamMode_Read) {
    // Only the file name is looked up; the path's directory is ignored for reading.
    FileInterface* file = fs ? fs->OpenFile(mName, eFileModeRead, 1) : nullptr;
    if (!file) {
      Print(1, nullptr, "MetaStream::Open: Unable to open " + QuotedName(mName) + ".\n");
      return false;
    }
    mpFile = file;
    mPath = fs->GetCurrentDirectoryName() + mName;
    if (startOffset > 0) file->Seek(startOffset, 0);
    // The header is read from wherever the file now stands.
    return ReadHeaderBody();
  }

  const String directoryPart = path.DirectoryPart();
  // If the path's own directory is unusable, writes go to the game data directory.
  if (!fs || !fs->SetCurrentDirectoryByName(directoryPart)) {
    const String fallback = fs ? fs->GetDirectoryPath(FileSysBase::eGameDataDirectory) : String();
    Print(0, nullptr,
          "Can't write to " + QuotedName(directoryPart) + ", writing to " + QuotedName(fallback) + " instead.\n");
    if (fs) fs->SetCurrentDirectoryByIndex(FileSysBase::eGameDataDirectory);
  }
  mPath = (fs ? fs->GetCurrentDirectoryName() : String()) + mName;
  // Writes are always format 3 and scrambled, until SetWritePlain changes that.
  mbScrambled = true;
  mBlockSize = kWriteBlockSize;
  mFormat = 3;
  // Checked on the name built from the current directory, not on path.
  if (!IsQualifiedPath(mPath)) {
    Print(0, nullptr, "MetaStreams open for write should have a qualified path name! Saving to home directory.\n");
    if (fs) fs->SetCurrentDirectoryByIndex(FileSysBase::eGameDataDirectory);
  }
  String directory = mPath.DirectoryPart();
  directory.ToBackslashes();
  if (!fs || !fs->SetCurrentDirectoryByName(directory)) {
    Print(0, nullptr, "MetaStream::Open: Unable to find directory " + QuotedName(directory) + "\n");
    if (fs) fs->SetCurrentDirectoryByIndex(FileSysBase::eGameDataDirectory);
  }
  // Close looks the directory up again by this name, because the current directory may have
  // changed by then.
  mOutputDirectory = fs ? fs->GetCurrentDirectoryName() : String();
  // The body collects in memory because the header, which lists every class, can only be written
  // once the body is complete.
  mpFile = new FileMemory();
  // A stream being written holds this build's own versions.
  mFlags |= kFlagVersionsMatch;
  return true;
}

bool MetaStream::ReadHeader(FileInterface* file, int mode) {
  ClearState();
  if (!file) return false;
  mMode = mode == eMetaStreamMode_Write ? eMetaStreamMode_Write : eMetaStreamMode_Read;
  // Remembered so Close leaves this file open and, when writing, writes into it.
  mpCallerFile = file;
  mPath = file->GetName();
  mName = mPath.FileName();
  if (mMode == eMetaStreamMode_Write) {
    mbScrambled = true;
    mBlockSize = kWriteBlockSize;
    mFormat = 3;
    mpFile = new FileMemory();
    mFlags |= kFlagVersionsMatch;
    return true;
  }
  mpFile = file;
  return ReadHeaderBody();
}

bool MetaStream::ReadHeaderBody() {
  mbDebugStrings = mpFile->IsStreamOptionAOn();
  mbBlockSizes = mpFile->IsStreamOptionBOn();
  // Not the size: a view over a buffer ends at its base offset plus it.
  mReadEnd = mpFile->GetEndPosition();

  // A file too short for a magic reads as format 1.
  uint32_t magic = kMagicFormat1;
  // Read from the file directly, not through ReadBytes: the magic is never scrambled, and block 0
  // begins after it.
  mpFile->Read(&magic, 4);
  const MagicRow* row = nullptr;
  for (const MagicRow& r : kMagics)
    if (r.mMagic == magic) row = &r;
  if (!row) {
    ReportRefused(mName, "FileSystem", "MetaStream::Open: " + QuotedName(mPath) + " is not a meta stream file.\n");
    // ReportRefused has printed already, so the failure is marked reported and no layer prints it
    // again.
    Close();
    SetError("not a meta stream file");
    SetErrorReported();
    return false;
  }
  mFormat = row->mFormat;
  mbScrambled = row->mBlockSize != 0;
  mBlockSize = row->mBlockSize;
  // Set up before the count is read, so the count starts block 0.
  if (mbScrambled) ResetScrambling();

  uint32_t count = 0;
  ReadBytes(&count, 4);
  // A count up to 1000 still has to fit the bytes left.
  if (count > kMaxVersionCount) {
    SetError("more classes in its header than a stream holds");
    return false;
  }
  // Format 3 entries take 12 bytes; named entries at least a length and a CRC.
  if (!CheckCount(count, mFormat == 3 ? 12 : 8)) return false;
  // 100 format-3 entries, for example, need at least 1200 bytes left to pass the check above.
  mVersions.GrowTo(int32_t(count));
  bool match = true;
  for (uint32_t i = 0; i < count; ++i) {
    VersionEntry entry{0, 0};
    if (mFormat == 3) {
      ReadBytes(&entry.mTypeHash, 8);
    } else {
      String name;
      if (!SerializeString(name)) return false;
      entry.mTypeHash = ResolveStoredTypeName(name);
    }
    ReadBytes(&entry.mVersionCrc, 4);
    mVersions.Append(entry);
    MetaClassDescription* type = MetaClassDescription::FindByHash(entry.mTypeHash);
    // An unknown class or a differing CRC clears the match, but the entry is still kept.
    if (!type || type->GetSerializedVersionInfo()->mVersionCrc != entry.mVersionCrc) match = false;
  }
  if (match) mFlags |= kFlagVersionsMatch;
  else mFlags &= ~kFlagVersionsMatch;
  return true;
}

void MetaStream::SetWritePlain() {
  // Read mode ignores this because its format comes from the magic.
  if (mMode == eMetaStreamMode_Write) mbScrambled = false;
}

// ------------------------------------------------------------------ closing

void MetaStream::ReleaseBody() {
  FileInterface* body = mpFile;
  // Cleared before closing so a later Close returns at once.
  mpFile = nullptr;
  FileSysCloseFile(body);
}

bool MetaStream::WriteStream(FileInterface* out) {
  FileInterface* body = mpFile;
  const uint32_t magic = mbScrambled ? kMagicFormat3Scrambled : kMagicFormat3;
  BlockWriter writer(out, mBlock);
  // The magic is emitted before the cipher is set, so it stays plain and counter 0 falls on the
  // count.
  writer.Emit(&magic, 4);
  if (mbScrambled) {
    ResetScrambling();
    writer.SetCipher(mpCipher);
  }
  const uint32_t count = uint32_t(mVersions.mSize);
  // The version table goes through Put like the body, so header and body share one block sequence.
  writer.Put(&count, 4);
  for (const VersionEntry& e : mVersions) {
    writer.Put(&e.mTypeHash, 8);
    writer.Put(&e.mVersionCrc, 4);
  }
  if (!mbScrambled) {
    bool ok = writer.Finish();
    // Plain: the header is flushed, then the body is copied whole, and the copy must equal the
    // body's size.
    return body->WriteTo(out) == body->GetSize() && ok;
  }
  // The body through the transform, a piece at a time.
  uint8_t piece[4096];
  // Writing left the body's position at its end.
  body->Seek(0, 0);
  // Pieces do not line up with blocks; the writer's buffer carries partial blocks between them.
  for (int32_t got; (got = body->Read(piece, int32_t(sizeof piece))) > 0;) writer.Put(piece, uint32_t(got));
  return writer.Finish();
}

bool MetaStream::Close(bool* unwritableSaid) {
  if (unwritableSaid) *unwritableSaid = false;
  // True at once, so the destructor can call this again after an explicit Close.
  if (!mpFile) return true;
  if (mMode == eMetaStreamMode_Read) {
    FileInterface* file = mpFile;
    // The caller's file is left where the stream stopped reading.
    if (file == mpCallerFile && mBlockFill > 0) file->Seek(int32_t(GetPosition()), 0);
    DropReadBuffer();
    mpFile = nullptr;
    if (file != mpCallerFile) FileSysCloseFile(file);
    mpCallerFile = nullptr;
    return true;
  }

  if (FileInterface* caller = mpCallerFile) {
    mpCallerFile = nullptr;
    // The caller's file is written into and left open.
    bool ok = WriteStream(caller);
    ReleaseBody();
    return ok;
  }

  FileSysBase* fs = FileSysBase::Get();
  FileSys_Directory* directory = fs ? fs->FindDirectory(mOutputDirectory) : nullptr;
  if (!directory || directory->IsDisabled()) {
    // Nothing is printed here, and *unwritableSaid stays false.
    ReleaseBody();
    return false;
  }
  fs->SetCurrentDirectory(directory);
  // The one check every creation of a disk name makes.
  if (!IsPlainFileName(mName)) {
    ReportUnwritable(mName);
    if (unwritableSaid) *unwritableSaid = true;
    ReleaseBody();
    return false;
  }

  // A disk file is replaced whole, so a failed write keeps the old one.
  auto* disk = dynamic_cast<DirectoryWin32*>(directory);
  FileInterface* file = disk ? disk->OpenReplacement(mName) : directory->OpenFile(mName, eFileModeWrite);
  if (!file) {
    ReportUnwritable(mName);
    if (unwritableSaid) *unwritableSaid = true;
    ReleaseBody();
    return false;
  }
  // From here a failure is the write's (a full disk): the old file stays,
  // and the file is named as one that could not be made, or the player
  // would never learn that it kept its old contents.
  bool ok = WriteStream(file);
  ReleaseBody();
  if (disk) {
    // Only a complete write is committed.
    ok = ok && disk->CommitReplacement(file);
    disk->CloseFile(file); // an uncommitted replacement is dropped
  } else {
    file->SetOwnerDirectory(directory);
    // A failure to close counts like a failed write.
    ok = fs->CloseFile(file) && ok;
  }
  if (!ok) {
    ReportUnwritable(mName);
    if (unwritableSaid) *unwritableSaid = true;
  }
  return ok;
}

void MetaStream::ReportUnwritable(const String& name) {
  Print(0, "FileSystem", "MetaStream::Close: Unable to open for writing " + QuotedName(name) + ".\n");
}

// --------------------------------------------------------------------- bytes

uint32_t MetaStream::ReadBytesSlow(void* destination, uint32_t n) {
  if (n == 0 || !mpFile) return 0;
  // FileInterface counts in int32_t.
  n = std::min<uint32_t>(n, INT32_MAX);
  if (mMode == eMetaStreamMode_Write) {
    // Write mode reads the memory body directly, with no buffer or cipher.
    const int32_t got = mpFile->Read(destination, int32_t(n));
    return got > 0 ? uint32_t(got) : 0;
  }
  uint8_t* out = static_cast<uint8_t*>(destination);
  // What the buffer still holds.
  uint32_t total = std::min(n, mBlockFill - mBlockPos);
  std::memcpy(out, mBlock + mBlockPos, total);
  DropReadBuffer();
  // A plain stream reads ahead in pieces of the buffer's size; a scrambled
  // one a block at a time, a short final block being stored plain.
  const uint32_t size = mbScrambled ? mBlockSize : uint32_t(sizeof mBlock);
  while (total < n) {
    const uint32_t wanted = n - total;
    if (wanted >= size) {
      // Whole pieces straight into the destination.
      const uint32_t direct = mbScrambled ? wanted - wanted % size : wanted;
      const int32_t got = mpFile->Read(out + total, int32_t(direct));
      if (got <= 0) break;
      if (mbScrambled) {
        const uint32_t whole = uint32_t(got) / size;
        for (uint32_t k = 0; k < whole; ++k) UnscrambleBlock(*mpCipher, out + total + k * size, size, mBlockCounter++);
        // A short tail is a plain final block, yet it still uses up a counter.
        if (uint32_t(got) % size) ++mBlockCounter;
      }
      total += uint32_t(got);
      if (uint32_t(got) < direct) break;
      continue;
    }
    // Kept so GetPosition can be this offset plus mBlockPos.
    mBlockFilePos = mpFile->GetPosition();
    const int32_t got = mpFile->Read(mBlock, int32_t(size));
    if (got <= 0) break;
    if (mbScrambled) {
      // Only a full block is decoded, since a short final block is stored plain.
      if (uint32_t(got) == size) UnscrambleBlock(*mpCipher, mBlock, size, mBlockCounter);
      ++mBlockCounter;
    }
    mBlockFill = uint32_t(got);
    // The rest of the buffer waits for later reads.
    mBlockPos = std::min(wanted, mBlockFill);
    std::memcpy(out + total, mBlock, mBlockPos);
    total += mBlockPos;
    // A buffer filled short means the file has ended.
    if (mBlockFill < size) break;
  }
  if (total < n) mbReadPastEnd = true;
  return total;
}

uint32_t MetaStream::WriteBytes(const void* source, uint32_t n) {
  if (n == 0 || !mpFile) return 0;
  n = std::min<uint32_t>(n, INT32_MAX);
  // Goes into the memory body; scrambling happens only at Close.
  int32_t put = mpFile->Write(source, int32_t(n));
  return put > 0 ? uint32_t(put) : 0;
}

bool MetaStream::SerializeString(String& text) {
  if (mMode == eMetaStreamMode_Write) {
    // No terminator is written.
    const uint32_t length = uint32_t(text.size());
    WriteBytes(&length, 4);
    if (length) WriteBytes(text.data(), length);
    return true;
  }
  uint32_t length = 0;
  if (ReadBytes(&length, 4) != 4) {
    // A stream that ends inside the length holds no string: a reader
    // going on as if it read an empty one would never see the end.
    SetError("the file ends inside a text");
    text.clear();
    return false;
  }
  if (length == 0) {
    text.clear();
    return true;
  }
  // Checked before allocating, so a length of four billion in a 1 KB file is refused without
  // asking for memory.
  if (length > GetBytesLeft()) {
    SetError("a text longer than the bytes left");
    text.clear();
    return false;
  }
  // The calling thread's scratch buffer unless the text is large or the
  // buffer is held.
  char* buffer = nullptr;
  // The scratch buffer needs room for the text and its terminator; the extra byte is a margin.
  bool fromHeap = int64_t(length) >= int64_t(ThreadTempBuffer::GetFreeBytes()) - 2 || ThreadTempBuffer::IsInUse();
  if (!fromHeap && !(buffer = static_cast<char*>(ThreadTempBuffer::Begin()))) fromHeap = true;
  if (fromHeap && !(buffer = static_cast<char*>(Heap::Alloc(size_t(length) + 1)))) {
    SetError("no memory for a text");
    text.clear();
    return false;
  }
  // Zeroed so that strlen stops at an inner zero, or at the end when the read comes back short.
  std::memset(buffer, 0, size_t(length) + 1);
  ReadBytes(buffer, length);
  text.assign(buffer, std::strlen(buffer));
  if (fromHeap) Heap::Free(buffer);
  else ThreadTempBuffer::End();
  return true;
}

// ------------------------------------------------------------ positions

int64_t MetaStream::GetPosition() {
  if (!mpFile) return 0;
  // While the buffer holds bytes, the file itself is ahead of the reader.
  if (mBlockFill > 0) return mBlockFilePos + mBlockPos;
  return mpFile->GetPosition();
}

uint64_t MetaStream::GetBytesLeft() {
  // Unlimited while writing, so CheckCount never refuses.
  if (mMode == eMetaStreamMode_Write) return UINT64_MAX;
  const int64_t position = GetPosition();
  return position < mReadEnd ? uint64_t(mReadEnd - position) : 0;
}

uint64_t MetaStream::GetBytesLeftInBlock() {
  const uint64_t left = GetBytesLeft();
  if (mMode == eMetaStreamMode_Write || mBlockEnds.mSize == 0) return left;
  const int64_t position = GetPosition();
  // The last entry is the innermost open block.
  const int64_t end = mBlockEnds[mBlockEnds.mSize - 1];
  const uint64_t inBlock = position < end ? uint64_t(end - position) : 0;
  // A block clamped to mReadEnd can never claim more than the file holds.
  return inBlock < left ? inBlock : left;
}

bool MetaStream::CheckCount(int64_t count, uint32_t minBytesPerItem) {
  bool ok = count >= 0;
  if (ok)
    ok = minBytesPerItem > 0 ? uint64_t(count) <= GetBytesLeft() / minBytesPerItem : count <= kMaxZeroSizeElements;
  if (!ok) SetError("a count larger than the bytes left");
  return ok;
}

bool MetaStream::Seek(int32_t offset, int origin) {
  // A scrambled read cannot seek, because its block counter and buffer would no longer match the
  // file.
  if (!mpFile || (mbScrambled && mMode == eMetaStreamMode_Read)) return false;
  if (origin == 1 && mBlockFill > 0) {
    // Relative offsets count from the reader's position, not from the file's read-ahead position.
    offset = int32_t(GetPosition() + offset);
    origin = 0;
  }
  DropReadBuffer();
  mpFile->Seek(offset, origin);
  return true;
}

bool MetaStream::SkipForwardTo(int64_t end) {
  const int64_t position = GetPosition();
  if (position == end) return true;
  // A reader that took bytes beyond the block: a plain stream goes back to
  // the block's end, a scrambled one cannot.
  const bool overran = position > end;
  if (overran) SetError("a value reaching past the end of its block");
  if (!mbScrambled) {
    // A target inside the buffer only moves mBlockPos.
    if (mBlockFill > 0 && end >= mBlockFilePos && end <= mBlockFilePos + mBlockFill) {
      mBlockPos = uint32_t(end - mBlockFilePos);
    } else {
      DropReadBuffer();
      mpFile->Seek(int32_t(end), 0);
    }
    return !overran;
  }
  // Scrambled: bytes are read and discarded so the counters stay in step; after an overrun nothing
  // is read.
  uint8_t discard[kMaxBlockSize];
  for (int64_t left = overran ? 0 : end - position; left > 0;) {
    const uint32_t got = ReadBytes(discard, uint32_t(std::min<int64_t>(left, sizeof discard)));
    // The file ended before the target.
    if (got == 0) break;
    left -= got;
  }
  return !overran;
}

// -------------------------------------------------------------------- blocks

void MetaStream::BeginBlock() {
  const int64_t start = GetPosition();
  if (mMode == eMetaStreamMode_Write) {
    const uint32_t placeholder = 0;
    // EndBlock fills this placeholder with the block's size.
    WriteBytes(&placeholder, 4);
    mBlockEnds.Append(start);
    return;
  }
  uint32_t size = 0;
  ReadBytes(&size, 4);
  // The size counts its own 4 bytes: start 100 and size 12 give 8 bytes of contents, ending at
  // 112.
  int64_t end = start + int64_t(size);
  if (size < 4 || end > mReadEnd) {
    SetError("a block larger than the bytes left");
    // Clamped so EndBlock still pops to a place the reader can reach.
    end = mReadEnd;
  }
  mBlockEnds.Append(end);
}

bool MetaStream::EndBlock() {
  if (mBlockEnds.mSize == 0) return false;
  // Popped before any other check, so the stack stays balanced even without a file.
  const int64_t entry = mBlockEnds[--mBlockEnds.mSize];
  if (!mpFile) return false;
  if (mMode == eMetaStreamMode_Write) {
    const int32_t now = mpFile->GetPosition();
    // Measured from the block's start, so the size includes its own 4 bytes.
    const uint32_t size = uint32_t(now - entry);
    // This patch relies on the body being a seekable memory file.
    mpFile->Seek(int32_t(entry), 0);
    mpFile->Write(&size, 4);
    mpFile->Seek(now, 0);
    return true;
  }
  return SkipForwardTo(entry);
}

void MetaStream::SkipToBlockEnd() {
  if (mMode != eMetaStreamMode_Read || mBlockEnds.mSize == 0 || !mpFile) return;
  // The block stays on the stack for EndBlock.
  SkipForwardTo(mBlockEnds[mBlockEnds.mSize - 1]);
}

// ------------------------------------------------------------- version table

void MetaStream::AddVersionInfo(const SerializedVersionInfo& info) {
  // A linear search keeps one entry per type hash.
  for (const VersionEntry& e : mVersions)
    if (e.mTypeHash == info.mTypeHash) return;
  mVersions.Append(VersionEntry{info.mTypeHash, info.mVersionCrc});
}

const MetaStream::VersionEntry* MetaStream::GetVersionInfo(const MetaClassDescription* type) const {
  for (const VersionEntry& e : mVersions)
    if (e.mTypeHash == type->mTypeHash) return &e;
  return nullptr;
}

std::string WriteRootToBytes(void* object, MetaClassDescription* type, bool scrambled) {
  FileMemory out;
  {
    MetaStream s;
    // Write mode on a caller's file: Close writes the stream into out and leaves it open.
    s.ReadHeader(&out, eMetaStreamMode_Write);
    if (!scrambled) s.SetWritePlain();
    PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &s);
    // The stream must be closed before out holds the header and body.
    s.Close();
  }
  std::string bytes(size_t(out.GetSize()), '\0');
  out.Seek(0, 0);
  out.Read(bytes.data(), int32_t(bytes.size()));
  out.Close();
  return bytes;
}

bool ReadFlagCharacter(MetaStream& stream, bool& flag) {
  uint8_t bytes[4] = {};
  if (stream.ReadBytes(bytes, 1) != 1) {
    stream.SetError();
    return false;
  }
  // A single '0' or '1' byte is the current form.
  if (bytes[0] == '0' || bytes[0] == '1') {
    flag = bytes[0] == '1';
    return true;
  }
  // Otherwise the byte began an older 32-bit boolean, whose other three bytes follow.
  const bool complete = stream.ReadBytes(bytes + 1, 3) == 3;
  if (!complete) stream.SetError();
  // Bytes missing after a short read stay zero, so the flag still comes from what was read.
  flag = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
  return complete;
}
