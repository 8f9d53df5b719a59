/*
 * Supplies FileInterface's shared behaviour and three files that live in memory. The shared
 * behaviour is owner registration, a byte comparison and a whole-file copy. FileMemory grows in 64
 * KiB blocks held in a table. FileInterface_MemBuffer views a caller's buffer placed at a base
 * offset, and DummyFile only counts bytes. The base IsSameContent and WriteTo work only through
 * the virtual Seek, Read and Write, so every subclass gets them. FileMemory replaces WriteTo so
 * that blocks never written are skipped. All positions and sizes are 32-bit.
 */
#include "resource/io/FileInterface.h"

#include "core/Heap.h"
#include "core/TempBuffer.h"
#include "resource/io/FileSysDirectory.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Unregisters the file from its owner, so the directory keeps no pointer to a destroyed file.
FileInterface::~FileInterface() { SetOwnerDirectory(nullptr); }

void FileInterface::SetOwnerDirectory(FileSys_Directory* directory) {
  // The early return keeps a second KeepFile from running for the same directory. Otherwise the
  // old owner forgets the file before the new one keeps it.
  if (directory == mpOwnerDirectory) return;
  if (mpOwnerDirectory) mpOwnerDirectory->ForgetFile(this);
  mpOwnerDirectory = directory;
  if (directory) directory->KeepFile(this);
}

bool FileInterface::ReadAhead(int32_t, int32_t, int32_t) { return false; }

bool FileInterface::IsSameContent(FileInterface* other) {
  if (!other) return false;
  const int32_t size = GetSize();
  if (size != other->GetSize()) return false;

  // Each file is read in chunks of up to 8192 bytes into its own half of one buffer: this file at
  // 0, the other at kHalf. The 0x4000 free bytes asked of the scratch buffer are exactly the two
  // halves.
  constexpr int32_t kHalf = 8192;
  constexpr size_t kBufferBytes = 16400;
  // The thread's scratch buffer when it is free and roomy, else the heap.
  char* buffer = nullptr;
  bool scratch = false;
  if (!ThreadTempBuffer::IsInUse() && ThreadTempBuffer::GetFreeBytes() >= 0x4000) {
    buffer = static_cast<char*>(ThreadTempBuffer::Begin());
    scratch = buffer != nullptr;
  }
  if (!buffer) buffer = static_cast<char*>(Heap::Alloc(kBufferBytes));
  if (!buffer) return false;

  const int32_t mine = GetPosition();
  const int32_t theirs = other->GetPosition();
  // Both positions are saved above and restored below, so callers see them unchanged.
  Seek(0, 0);
  other->Seek(0, 0);
  bool same = true;
  for (int32_t done = 0; done < size;) {
    int32_t want = std::min(kHalf, size - done);
    int32_t a = Read(buffer, want);
    int32_t b = other->Read(buffer + kHalf, want);
    // A zero or failed read ends the loop, since done could not advance past it. A short read that
    // both sides give equally just continues. Two empty files skip the loop and compare as the
    // same.
    if (a != b || a <= 0 || std::memcmp(buffer, buffer + kHalf, size_t(a)) != 0) {
      same = false;
      break;
    }
    done += a;
  }
  Seek(mine, 0);
  other->Seek(theirs, 0);

  if (scratch) ThreadTempBuffer::End();
  else Heap::Free(buffer);
  return same;
}

int32_t FileInterface::WriteTo(FileInterface* other) {
  if (!other) return 0;
  const int32_t size = GetSize();
  // An empty source still passes a zero-length write on to the destination and returns that
  // result.
  if (size <= 0) return other->Write(nullptr, 0);
  char* bytes = static_cast<char*>(Heap::Alloc(size_t(size)));
  if (!bytes) return 0;
  const int32_t position = GetPosition();
  Seek(0, 0);
  int32_t got = Read(bytes, size);
  Seek(position, 0);
  // A failed read (negative) writes zero bytes.
  int32_t written = other->Write(bytes, std::max(got, 0));
  Heap::Free(bytes);
  return written;
}

// ------------------------------------------------------------------ FileMemory

FileMemory::FileMemory() { mFlags = eFileOpenRead | eFileOpenWrite; }

FileMemory::~FileMemory() {
  Close();
  Heap::Free(mpBlocks);
}

bool FileMemory::Close() {
  // Only the blocks are freed; the table and its capacity stay for later writes, and the
  // destructor frees the table.
  for (int32_t i = 0; i < mBlockCount; ++i) {
    Heap::Free(mpBlocks[i]);
    mpBlocks[i] = nullptr;
  }
  mBlockCount = 0;
  mPosition = 0;
  mSize = 0;
  return true;
}

int32_t FileMemory::Seek(int32_t offset, int origin) {
  int64_t p = mPosition;
  if (origin == 0) p = offset;
  else if (origin == 1) p += offset;
  else if (origin == 2) p = int64_t(mSize) - offset;
  // Example: with size 100, Seek(10, 2) gives 90 and Seek(200, 0) gives 100. An unknown origin
  // leaves the position as it was, clamped.
  mPosition = static_cast<int32_t>(std::clamp<int64_t>(p, 0, mSize));
  return mPosition;
}

bool FileMemory::EnsureBlockIndex(int32_t index) {
  if (index < mBlockCount) return true;
  if (index >= mBlockCapacity) {
    // Capacity starts at 8 and doubles until it exceeds the index, so index 20 grows it 8, 16, 32.
    // The int64 keeps the doubling from overflowing.
    int64_t capacity = mBlockCapacity ? mBlockCapacity : 8;
    while (capacity <= index) capacity *= 2;
    auto** table = static_cast<char**>(Heap::Alloc(size_t(capacity) * sizeof(char*)));
    if (!table) return false;
    if (mBlockCount) std::memcpy(table, mpBlocks, size_t(mBlockCount) * sizeof(char*));
    Heap::Free(mpBlocks);
    mpBlocks = table;
    mBlockCapacity = static_cast<int32_t>(capacity);
  }
  // New slots up to the index start null, which makes them holes.
  for (; mBlockCount <= index; ++mBlockCount) mpBlocks[mBlockCount] = nullptr;
  return true;
}

int32_t FileMemory::Read(void* buffer, int32_t n) {
  if (n <= 0 || !buffer) return 0;
  char* out = static_cast<char*>(buffer);
  int32_t remaining = n;
  int32_t index = mPosition / kBlockSize;
  int32_t offset = mPosition % kBlockSize;
  while (remaining > 0 && index < mBlockCount && mPosition < mSize) {
    // Example: at position 65530 with size 70000, a read of 10 takes 6 bytes from block 0, then 4
    // from block 1. Over a null block the bytes are counted, but the caller's buffer is left
    // untouched.
    int32_t c = std::min({kBlockSize - offset, remaining, mSize - mPosition});
    if (mpBlocks[index]) std::memcpy(out, mpBlocks[index] + offset, size_t(c));
    out += c;
    remaining -= c;
    mPosition += c;
    ++index;
    offset = 0;
  }
  return n - remaining;
}

int32_t FileMemory::Write(const void* buffer, int32_t n) {
  if (n < 0 || (n > 0 && !buffer)) return 0;
  // Positions are 32-bit: nothing is written past the largest one.
  n = static_cast<int32_t>(std::min<int64_t>(n, int64_t(INT32_MAX) - mPosition));
  const char* in = static_cast<const char*>(buffer);
  // The block at the position is made even for n == 0. Below, the size then grows to the position,
  // so an empty write after SetPosition past the end extends the file with holes.
  if (!EnsureBlockIndex(mPosition / kBlockSize)) return 0;
  int32_t remaining = n;
  while (remaining > 0) {
    int32_t index = mPosition / kBlockSize;
    int32_t offset = mPosition % kBlockSize;
    if (!EnsureBlockIndex(index)) break;
    int32_t c = std::min(kBlockSize - offset, remaining);
    if (!mpBlocks[index]) {
      mpBlocks[index] = static_cast<char*>(Heap::Alloc(kBlockSize));
      if (!mpBlocks[index]) break;
      // What this write does not cover reads as zeros, not as old heap bytes.
      std::memset(mpBlocks[index], 0, size_t(offset));
      std::memset(mpBlocks[index] + offset + c, 0, size_t(kBlockSize - offset - c));
    }
    std::memcpy(mpBlocks[index] + offset, in, size_t(c));
    in += c;
    remaining -= c;
    mPosition += c;
  }
  mSize = std::max(mSize, mPosition);
  return n - remaining;
}

// The bytes the destination took: a write it cuts short ends the copy, so
// the caller's comparison with the size sees the failure.
int32_t FileMemory::WriteTo(FileInterface* other) {
  if (!other) return 0;
  int32_t done = 0;
  for (int32_t i = 0; i < mBlockCount; ++i) {
    const bool last = i == mBlockCount - 1;
    // The last block holds what remains of the size. Example: size 70000 has 2 blocks, the last
    // one 4464 bytes long.
    const int32_t length = last ? mSize - kBlockSize * i : kBlockSize;
    if (mpBlocks[i]) {
      const int32_t written = other->Write(mpBlocks[i], length);
      if (written != length) return done + std::max(written, 0);
      done += length;
    } else if (!last) {
      if (!SkipHole(other)) return done;
      done += kBlockSize;
    } else {
      done += length; // a hole at the end: the size alone counts
    }
  }
  return done;
}

// A block never written is skipped in the destination. A destination that
// cannot seek past its end (another memory file, a counting file) gets the
// rest of the gap as zeros, so later blocks still land at their offsets.
bool FileMemory::SkipHole(FileInterface* other) {
  static const char kZeros[kBlockSize] = {};
  const int32_t before = other->GetPosition();
  // The move is measured from the positions, not assumed. Example: a DummyFile seeks to 0, so
  // moved is 0 and it is sent all 65536 zeros, which it counts. A FileMemory destination clamped
  // at its end also moves 0.
  const int32_t after = other->Seek(kBlockSize, 1);
  const int64_t moved = std::max<int64_t>(int64_t(after) - before, 0);
  if (moved >= kBlockSize) return true;
  const int32_t rest = static_cast<int32_t>(kBlockSize - moved);
  return other->Write(kZeros, rest) == rest;
}

void FileMemory::CopyToBuffer(void* destination) const {
  char* out = static_cast<char*>(destination);
  for (int32_t i = 0; i < mBlockCount; ++i) {
    const int32_t length = (i == mBlockCount - 1) ? mSize - kBlockSize * i : kBlockSize;
    // Block i lands at i * 65536 in the destination; a null block leaves those bytes as they were.
    if (mpBlocks[i] && length > 0) std::memcpy(out + int64_t(kBlockSize) * i, mpBlocks[i], size_t(length));
  }
}

// ----------------------------------------------------- FileInterface_MemBuffer

void FileInterface_MemBuffer::SetBuffer(void* data, int32_t size, int32_t baseOffset, bool writable) {
  mpData = static_cast<char*>(data);
  // A negative size becomes an empty view. Nothing here frees the caller's buffer.
  mSize = std::max(size, 0);
  mBaseOffset = baseOffset;
  mbWritable = writable;
}

int32_t FileInterface_MemBuffer::Seek(int32_t offset, int origin) {
  int64_t p = mPosition;
  if (origin == 0) p = offset;
  else if (origin == 1) p += offset;
  else if (origin == 2) p = int64_t(GetSize()) - offset;
  // The position is clamped only to the int32 range, not to the view, so it may lie before the
  // base or past the end. Read and Write then return 0 there. Origin 2 counts back from the
  // buffer's size, not from the end position.
  mPosition = static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
  return mPosition;
}

int32_t FileInterface_MemBuffer::Span(int32_t n) const {
  const int64_t end = int64_t(mBaseOffset) + mSize;
  // Example: base 1000, size 500 and position 1400 give an end of 1500, so a request for 200 gets
  // 100.
  if (n <= 0 || !mpData || mPosition < mBaseOffset || mPosition >= end) return 0;
  return static_cast<int32_t>(std::min<int64_t>(n, end - mPosition));
}

int32_t FileInterface_MemBuffer::Read(void* buffer, int32_t n) {
  n = Span(n);
  if (n == 0 || !buffer) return 0;
  std::memcpy(buffer, mpData + (mPosition - mBaseOffset), size_t(n));
  mPosition += n;
  return n;
}

int32_t FileInterface_MemBuffer::Write(const void* buffer, int32_t n) {
  // A view that is not writable takes nothing, and no view ever grows.
  if (!mbWritable) return 0;
  n = Span(n);
  if (n == 0 || !buffer) return 0;
  std::memcpy(mpData + (mPosition - mBaseOffset), buffer, size_t(n));
  mPosition += n;
  return n;
}

// ------------------------------------------------------------------- DummyFile

int32_t DummyFile::Write(const void*, int32_t n) {
  // n is returned as given, but only a positive count is added. GetPosition reports the running
  // total, which is the size the written data would take.
  if (n > 0) mTotal += n;
  return n;
}
