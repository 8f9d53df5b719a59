#pragma once
#include <cstdint>
#include <cstring>
#include <set>

#include "core/DArray.h"
#include "core/LinkedList.h"
#include "core/StdAllocator.h"
#include "core/Thread.h"
#include "resource/Blowfish.h"
#include "resource/FileInterface.h"
#include "resource/FileSysDirectory.h"

class JobManager;
class JobSet;
class SymbolCodeTable;

// A ".kzarch" archive seen as a directory: a header of folder and file
// tables, then one data area holding every file's bytes, stored as they are
// or as chunks of raw deflate, optionally enciphered. Disk folders mount one
// for each archive file they hold; global archives (InitGlobalArchives)
// serve, as parents, every name the archives opened after them lack.
//
// Untrusted headers: every count and length is bounded by the bytes that
// hold it, the inflated body must come out exactly as long as stated, and
// data positions are computed in 64 bits. A header that breaks a bound
// leaves the archive empty with the open-failure message.
//
// Locks: each archive's mLock serialises its opens and reads; chunked reads
// of all archives also take the shared staging lock (mLock first). A lookup
// that falls through to the parent calls it with the child's lock held.
class KZArchive : public FileSys_Directory, public ListNode<KZArchive, 0> {
public:
  struct FileInfo {
    const char* mpName;  // into the name pool (or an owned name)
    uint32_t mOffset;    // in data space
    uint32_t mSize;
  };
  // Byte-wise on unsigned bytes, as strcmp.
  struct FileInfoCompare {
    bool operator()(const FileInfo& a, const FileInfo& b) const { return std::strcmp(a.mpName, b.mpName) < 0; }
  };
  // Equal names are all kept, a new one after its equals. A standard
  // multiset on the engine's node pools: resource_io sits below the
  // reflected containers.
  using FileTable = std::multiset<FileInfo, FileInfoCompare, StdAllocator<FileInfo>>;

  // One chunk's inflated bytes, kept when a read used only part of it.
  struct CacheEntry : ListNode<CacheEntry, 0> {
    uint8_t* mpBuffer = nullptr;  // K bytes
    int64_t mChunk = 0;
  };

  static constexpr int32_t kStagingBytes = 2097152;
  static constexpr int32_t kCacheEntries = 8;
  static constexpr int32_t kMaxChunkSizeKB = 2048;
  // A failed open on removable media is tried this many more times.
  static constexpr int kOpenRetries = 3;

  KZArchive();
  ~KZArchive() override;

  // Opens the archive file and reads its header. A path with a folder part
  // is opened in the directory that resolves that folder; a bare name goes
  // through the search list. On failure the archive stays empty.
  void Open(const String& path);
  // Reads the header from the file's position into the members; false
  // (archive empty, message printed) when the header is malformed or fails
  // its checksum.
  bool ReadHeader(FileInterface* file);
  // The directory that resolves the path's folder part opens its file-name
  // part in mode (1 write, 2 read); null when either fails.
  static FileInterface* OpenContainerFile(const String& path, int mode);

  // ---- data space (the file objects' side)
  int64_t SeekData(int64_t offset, int origin);
  int32_t ReadData(void* buffer, int32_t length);
  bool PrefetchData(int64_t position, int32_t length, int32_t priority);

  // ---- the directory interface
  String GetPath() override { return mPath + "\\"; }
  bool Activate() override { return true; }
  FileSys_Directory* CreateSubdirectory(const String&) override { return nullptr; }
  // Archives hold no child directories. A directory handed over here is
  // refused and, since ownership came with it, destroyed.
  void AddChild(FileSys_Directory* child, bool atFront) override;
  void AddChildSorted(FileSys_Directory* child) override;
  FileSys_Directory* GetSubdirectory(const String& path) override;
  FileNameSet GetSubdirectoryNames() override { return FileNameSet(); }
  void Rescan() override {}
  void DeleteContents() override {}
  void ReopenSources() override;
  bool FileExists(const String& name) override;
  FileInterface* OpenFile(const String& name, int mode) override;
  bool GetFileInfo(const String& name, FileTimes& out) override;
  bool PrefetchFile(const String& name, int32_t priority) override;
  bool CopyFile(const String&, const String&, FileSys_Directory*) override { return false; }
  bool MoveFile(const String&, const String&, FileSys_Directory*) override { return false; }
  // Removing a file means rewriting the archive, which archives do not do
  // yet: nothing is removed.
  bool DeleteFile(const String& name) override;
  String FindFirstSubdirectory(const String&) override { return String(); }
  String FindNextSubdirectory(const String&) override { return String(); }
  String FindFirstFile(const String& mask) override;
  String FindNextFile(const String& mask) override;
  void EndSearch() override;
  uint32_t GetFileAccess(const String& name) override;
  bool SetFileAttributes(const String& name, uint32_t mode) override;
  void CollectFilePaths(FilePathMap& paths, const String& mask) override;
  void CollectFileNames(FileNameSet& names, const String& mask) override;
  FileSys_Directory* FindFileDirectory(const String& name) override;
  bool QualifyPath(String& name) override;

  // ---- global archives
  // Clears every parent link, then deletes the global archives.
  static void ShutdownAll();
  // Chunked archives inflate on this manager's workers; null (the default)
  // means a manager with one worker per processor, made on first use.
  // Archives keep the job sets they made, so change it only while no
  // chunked archive exists.
  static void SetJobManager(JobManager* manager);
  // Makes disk folders mount their ".kzarch" files as archives.
  static void RegisterMountFactory();
  static KZArchive* GetFirstArchive();  // the oldest live archive
  static int32_t GetArchiveCount();

  // ---- what the header said
  bool IsEncrypted() const { return mbEncrypted; }
  bool IsGlobal() const { return mbGlobal; }
  void SetGlobal(bool global) { mbGlobal = global; }
  KZArchive* GetParent() const { return mpParent; }
  int32_t GetVersion() const { return mVersion; }
  int32_t GetCompression() const { return mCompression; }
  int32_t GetChunkSizeKB() const { return mChunkSizeKB; }
  int32_t GetChunkCount() const { return mChunkSizes.size(); }
  const DArray<int32_t>& GetChunkSizes() const { return mChunkSizes; }
  int64_t GetDataOffset() const { return mDataOffset; }
  uint32_t GetDataSize() const { return mDataSize; }
  bool IsStreamOptionAOff() const { return mbStreamOptionAOff; }
  bool IsStreamOptionBOff() const { return mbStreamOptionBOff; }
  SymbolCodeTable* GetSymbolTable() const { return mpSymbolTable; }
  const FileTable& GetFiles() const { return mFiles; }
  const FileNameSet& GetFolders() const { return mFolders; }
  FileInterface* GetDataFile() const { return mpDataFile; }
  // The chunks whose inflated bytes are cached, oldest first.
  int32_t GetCachedChunkCount() const { return mCache.GetCount(); }
  int64_t GetCachedChunk(int32_t index) const;

private:
  friend class KZArchive_File;

  // Back to the state of an archive that read no header (the path, flags,
  // parent and data file stay).
  void ResetHeader();
  enum class HeaderResult { kOk, kMalformed, kChecksum };
  HeaderResult ParseHeader(FileInterface* file);
  bool ParseBody(const uint8_t* body, int64_t size);
  bool PrepareChunkReading();
  void LinkToGlobalParent();
  FileInterface* OpenDataFile();
  void CloseDataFile();
  // Of this archive's entries of that lower-cased name, the one nearest the
  // current data position (the earlier at equal distance); null for none.
  const FileInfo* FindNearest(const String& lowerName);
  bool HoldsName(const char* lowerName) const;

  int32_t ReadChunked(uint8_t* buffer, int32_t length);
  // How many chunks from this one a round takes: those whose stored bytes
  // (cached chunks need none) fit the staging buffer together.
  uint32_t RoundSteps(int64_t chunk, int64_t offset, int64_t remaining) const;
  CacheEntry* TakeCacheEntry(int64_t chunk);
  void DropCacheEntry(CacheEntry* entry);
  void FreeCache();
  int64_t StoredChunkPosition(int64_t chunk) const;
  static bool AllocateStagingBuffer();
  static void FreeStagingBuffer();

  CriticalSection mLock{4000};
  bool mbEncrypted = false;
  bool mbGlobal = false;
  KZArchive* mpParent = nullptr;
  char* mpNamePool = nullptr;
  std::set<char*> mOwnedNames;
  int64_t mDataOffset = 0;
  uint32_t mDataSize = 0;
  int32_t mVersion = 9;
  uint32_t mReservedWord = 2;
  int32_t mCompression = 1;
  uint32_t mReservedWords4[2] = {0, 0};
  bool mbStreamOptionBOff = false;
  bool mbStreamOptionAOff = false;
  int32_t mChunkSizeKB = 64;
  DArray<int32_t> mChunkSizes;
  int64_t mPosition = 0;  // chunked archives: the data position of the next read
  SymbolCodeTable* mpSymbolTable = nullptr;
  FileNameSet mFolders;
  FileTable mFiles;
  // The enumeration cursor: an archive of the parent chain and where in its
  // table the next name is.
  KZArchive* mpSearchArchive = nullptr;
  FileTable::const_iterator mSearchAt;
  FileInterface* mpDataFile = nullptr;
  Blowfish mCipher;
  JobSet* mpJobSet = nullptr;
  LinkedList<CacheEntry, 0> mCache;  // oldest first
  CacheEntry** mpChunkCacheIndex = nullptr;
};

// A file held by an archive: a window [start, start + size) of the
// archive's data space, read through the archive.
class KZArchive_File final : public FileInterface {
public:
  bool Open(const String& name, int mode, uint32_t flags) override;
  bool Close() override { return true; }
  FileInterface* Clone() override;
  int32_t Seek(int32_t offset, int origin) override;
  int32_t GetPosition() override { return static_cast<int32_t>(mPosition); }
  int32_t GetSize() override { return mpArchive ? static_cast<int32_t>(mSize) : 0; }
  bool ReadAhead(int32_t offset, int32_t length, int32_t priority) override;
  int32_t Read(void* buffer, int32_t n) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  bool IsStreamOptionAOn() override;
  bool IsStreamOptionBOn() override;
  SymbolCodeTable* GetSymbolTable() override;
  bool ShouldRetry() override;

  void SetLocation(KZArchive* archive, int64_t start, int64_t size);
  KZArchive* GetArchive() const { return mpArchive; }
  int64_t GetStart() const { return mStart; }

private:
  int64_t mStart = 0;  // data position of the first byte
  int64_t mSize = 0;
  int64_t mPosition = 0;
  KZArchive* mpArchive = nullptr;
};

// Opens the global archives ("global*.kzarch") of path + "global\\" and puts
// that folder first on the search list; without any, the folder is dropped.
void InitGlobalArchives(const String& path);
// The folder InitGlobalArchives kept, owned here until the engine object
// exists to hold it; ReleaseGlobalArchiveFolders deletes them.
void AddGlobalArchiveFolder(FileSys_Directory* folder);
int32_t GetGlobalArchiveFolderCount();
void ReleaseGlobalArchiveFolders();
