#pragma once
#include "core/String.h"
#include "core/Thread.h"

#include <cstdint>

class FileSys_Directory;
class SymbolCodeTable;

// Bits of a file's flag word (a directory's flag word uses the same media
// bits, plus eDirDisabled).
enum FileFlags : uint32_t {
  eFileMediaDefault = 0x1,
  eFileMediaRemovable = 0x2, // failed disk calls retry while a media error is recorded
  eFileMediaKindB = 0x4,
  eDirDisabled = 0x8,
  eFileOpenRead = 0x10,
  eFileOpenWrite = 0x20,
  eFileMediaKindC = 0x40,
  eFileInArchive = 0x100,
  eFileInZip = 0x200,
};

// The flags argument of FileSysBase::OpenFile that only accepts a file held
// by a packed archive.
constexpr uint32_t eFileOpenArchiveOnly = 6;

enum FileMode : int {
  eFileModeWrite = 1,  // create or truncate, read-write
  eFileModeRead = 2,   // an existing file, read only
  eFileModeAppend = 4, // open or create, read-write, positioned at the end
};

// The engine's one open file. Directories create these when they open a
// file; FileSysBase::CloseFile gives them back to their directory, which
// closes and destroys them. Close() never destroys the object: destruction
// has one path, FileSys_Directory::CloseFile (or FileSysBase::CloseFile for
// a file without a directory).
class FileInterface {
public:
  FileInterface() = default;
  virtual ~FileInterface();
  FileInterface(const FileInterface&) = delete;
  FileInterface& operator=(const FileInterface&) = delete;

  virtual bool Open(const String& name, int mode, uint32_t flags) = 0;
  virtual bool Close() = 0;
  virtual bool ReservedTest3() { return false; }
  virtual FileInterface* Clone() { return nullptr; }
  // Origin 0 from the start, 1 from the current position, 2 back from the
  // end (size - offset). Returns the new position.
  virtual int32_t Seek(int32_t offset, int origin) = 0;
  virtual int32_t GetPosition() = 0;
  virtual int32_t GetSize() = 0;
  // The position just past the last byte: the size, for a file whose bytes
  // start at position 0.
  virtual int64_t GetEndPosition() { return GetSize(); }
  virtual bool ReadAhead(int32_t offset, int32_t length, int32_t priority);
  virtual int32_t Read(void* buffer, int32_t n) = 0;
  virtual int32_t Write(const void* buffer, int32_t n) = 0;
  virtual bool ReservedTest11() { return false; }
  virtual String GetName() { return mName; }
  virtual void SetName(const String& name) { mName = name; }
  virtual void SetFlags(uint32_t flags) { mFlags = flags; }
  virtual bool IsRemovableMedia() { return mFlags & eFileMediaRemovable; }
  virtual bool IsMediaKindB() { return mFlags & eFileMediaKindB; }
  virtual bool IsMediaKindC() { return mFlags & eFileMediaKindC; }
  virtual bool IsInArchive() { return mFlags & eFileInArchive; }
  virtual bool IsInZip() { return mFlags & eFileInZip; }
  virtual bool IsMemoryFile() { return false; }
  virtual bool IsOpenForRead() { return mFlags & eFileOpenRead; }
  virtual bool IsOpenForWrite() { return mFlags & eFileOpenWrite; }
  // Whether a meta stream read from this file carries its optional parts.
  virtual bool IsStreamOptionAOn() { return true; }
  virtual bool IsStreamOptionBOn() { return true; }
  virtual SymbolCodeTable* GetSymbolTable() { return nullptr; }
  virtual void Lock() { mLock.Enter(); }
  virtual void Unlock() { mLock.Leave(); }
  // Same size and bytes; both positions are kept.
  virtual bool IsSameContent(FileInterface* other);
  // Writes this whole file into other at its position; other's Write result.
  virtual int32_t WriteTo(FileInterface* other);
  virtual bool ReservedTest30() { return true; }
  virtual bool ShouldRetry() = 0;

  uint32_t GetFlags() const { return mFlags; }
  FileSys_Directory* GetOwnerDirectory() const { return mpOwnerDirectory; }
  // The directory that closes this file. The directory knows its files: one
  // destroyed while a file is still open leaves it without an owner (it then
  // closes itself) instead of pointing at freed memory.
  void SetOwnerDirectory(FileSys_Directory* directory);

protected:
  uint32_t mFlags = 0;
  String mName;

private:
  friend class FileSys_Directory;

  CriticalSection mLock{4000};
  FileSys_Directory* mpOwnerDirectory = nullptr;
};

// A growable file in 64 KiB blocks; blocks never written stay null and read
// as nothing (the destination keeps its bytes).
class FileMemory : public FileInterface {
public:
  static constexpr int32_t kBlockSize = 65536;

  FileMemory();
  ~FileMemory() override;

  bool Open(const String&, int, uint32_t) override { return true; }
  bool Close() override; // frees every block; the table stays
  int32_t Seek(int32_t offset, int origin) override;
  int32_t GetPosition() override { return mPosition; }
  int32_t GetSize() override { return mSize; }
  int32_t Read(void* buffer, int32_t n) override;
  int32_t Write(const void* buffer, int32_t n) override;
  bool IsMemoryFile() override { return true; }
  int32_t WriteTo(FileInterface* other) override;
  bool ShouldRetry() override { return false; }

  // The whole content into one flat buffer of at least GetSize() bytes.
  void CopyToBuffer(void* destination) const;
  // Moves the position without the seek's clamp (a negative one becomes
  // 0): a write past the end leaves the blocks before it null.
  void SetPosition(int32_t position) { mPosition = position < 0 ? 0 : position; }
  int32_t GetBlockCount() const { return mBlockCount; }
  bool HasBlock(int32_t index) const { return index >= 0 && index < mBlockCount && mpBlocks[index]; }

private:
  bool EnsureBlockIndex(int32_t index); // grows the table to hold index
  static bool SkipHole(FileInterface* other);

  int32_t mBlockCount = 0;
  int32_t mBlockCapacity = 0;
  char** mpBlocks = nullptr;
  int32_t mPosition = 0;
  int32_t mSize = 0;
};

// A view over a caller's buffer that lies at file position `base offset`.
class FileInterface_MemBuffer : public FileInterface {
public:
  void SetBuffer(void* data, int32_t size, int32_t baseOffset, bool writable);

  bool Open(const String&, int, uint32_t) override { return false; }
  bool Close() override { return false; }
  int32_t Seek(int32_t offset, int origin) override;
  int32_t GetPosition() override { return mPosition; }
  int32_t GetSize() override { return mSize; } // the buffer's size
  int64_t GetEndPosition() override { return int64_t(mBaseOffset) + mSize; }
  int32_t Read(void* buffer, int32_t n) override;
  int32_t Write(const void* buffer, int32_t n) override;
  bool IsMemoryFile() override { return true; }
  bool ShouldRetry() override { return false; }

private:
  // Bytes available from the position (0 outside the view), at most n.
  int32_t Span(int32_t n) const;

  char* mpData = nullptr;
  int32_t mBaseOffset = 0;
  int32_t mSize = 0;
  bool mbWritable = false;
  int32_t mPosition = 0;
};

// Stores nothing; counts the bytes written to it (sizes a file before it is
// written).
class DummyFile : public FileInterface {
public:
  bool Open(const String&, int, uint32_t) override { return true; }
  bool Close() override { return true; }
  int32_t Seek(int32_t, int) override { return 0; }
  int32_t GetPosition() override { return mTotal; }
  int32_t GetSize() override { return 0; }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t n) override;
  bool ShouldRetry() override { return false; }

private:
  int32_t mTotal = 0;
};
