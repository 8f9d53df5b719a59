#pragma once
#include "core/DArray.h"
#include "core/LinkedList.h"
#include "core/StdAllocator.h"
#include "core/Thread.h"
#include "resource/io/Blowfish.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysDirectory.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

class JobManager;
class JobSet;
class KZArchive_File;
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
//
// Writing: the user archive is rewritten in place (SaveChanges, RemoveFile)
// and tools build archives from queued files. The archive file is only ever
// replaced whole: the new file is written beside it under a temporary name
// and renamed over it once complete, so a failure at any step leaves the
// old file. A rewrite's or rebuild's tables are installed only with the new
// file; a build enters its files in the table as it packs them. Temporary
// data files go to the tool directory (FileSysBase slot 4).
class KZArchive : public FileSys_Directory, public ListNode<KZArchive, 0> {
public:
  struct FileInfo {
    const char* mpName; // into the name pool (or an owned name)
    uint32_t mOffset;   // in data space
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
    uint8_t* mpBuffer = nullptr; // K bytes
    int64_t mChunk = 0;
  };

  // A file waiting to be packed: by path (opened at build time), or an open
  // file that stays its caller's.
  struct QueuedFile {
    String mPath;
    int32_t mFolderIndex = -1; // into the queued folders, or -1
    FileInterface* mpFile = nullptr;
  };
  // Progress of a long operation, a fraction from 0 to 1.
  using ProgressFn = void (*)(float fraction);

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
  // RemoveFile: false when the name is absent or the rewrite failed.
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

  // ---- rewriting (the user archive)
  // Replaces or adds whole files: each change maps a source file's path to
  // a name in the archive. A name the archive holds has its first entry's
  // bytes replaced in place (later entries move); another name is added at
  // the end under its lower-cased file-name part. False, with the archive
  // file and the tables as they were, when anything fails; refused for a
  // chunked archive and without a tool directory.
  bool SaveChanges(FilePathMap changes);
  // Removes the first entry of that exact name with its bytes; false when
  // the name is absent or the rewrite fails (nothing changes then).
  bool RemoveFile(const String& name);
  // The header for the current tables into output; mDataOffset becomes the
  // output's position after it. False on a short write.
  bool WriteHeader(FileInterface* output);
  // Replaces the archive file: the header for the current tables, then the
  // data file's bytes, then (for "user.kzarch") zero bytes up to the pad
  // size; then reads through the new file.
  bool WriteArchiveFile(FileInterface* data, ProgressFn progress);
  // The pad size of the user archive: the platform's "Save Game Size"
  // setting hands its value here; 0 or less pads nothing.
  static constexpr int32_t kDefaultPadSize = 3145728;
  static void SetPadSize(int32_t bytes);
  static int32_t GetPadSize();

  // ---- building (tools)
  // Header fields a build writes; set them before queueing.
  void SetVersion(int32_t version) { mVersion = version; }
  void SetCompression(int32_t compression) { mCompression = compression; }
  void SetEncrypted(bool encrypted) { mbEncrypted = encrypted; }
  void SetChunkSizeKB(int32_t kilobytes) { mChunkSizeKB = kilobytes; }
  // Queues a file by its full path, listed under its folder (made relative
  // to the game-data directory). False when either has no path separator,
  // or (unless allowed) the path is queued already in any letter case.
  bool QueueFile(const String& path, const String& folder, bool allowDuplicates);
  // Queues an open file under its name, without a folder.
  bool QueueFile(FileInterface* file, bool allowDuplicates);
  int32_t GetQueuedCount() const { return int32_t(mQueue.size()); }
  // Appends one queued file's bytes to output and enters it in the table.
  // A file that cannot be found or opened is left out (true); a short read
  // or a failed write answers false.
  bool AddQueuedFile(FileInterface* output, const QueuedFile& record);
  // Every queued file into output (as chunks for a chunked archive), then
  // the queue is emptied whatever happened.
  bool WriteQueuedFiles(FileInterface* output, ProgressFn progress);
  // The whole input as chunks of K bytes into output; the chunk table
  // becomes their stored sizes.
  bool CompressData(FileInterface* output, FileInterface* input, ProgressFn progress);
  // Writes the archive file from the queue: entries already in the table
  // stay, the queued files' bytes form the data.
  bool BuildFromQueue(ProgressFn progress);
  // Rewrites the archive without the entries whose names (exact, case
  // sensitive) are in the set, packing the rest from offset 0.
  bool Rebuild(const FileNameSet& namesToDrop);
  // Empties the file table; the names stay allocated until destruction.
  void ClearFiles();
  // The write that failed the last build, rebuild or rewrite, for a caller
  // to name: the file, as the file layer names it (the archive's own path,
  // or the tool directory's path with a temporary's name), and the
  // system's reason (an errno; 0 when the file layer kept none). The file
  // is empty when no write failed: the operation succeeded, or what failed
  // was a read, or the tool directory was missing. Each of those
  // operations starts with it empty; the first failed write is the one
  // kept.
  struct WriteFailure {
    String mFile;
    int mReason = 0;
  };
  const WriteFailure& GetWriteFailure() const { return mWriteFailure; }
  // Logs every name this archive serves to a new file "<name>_<n>.txt" in
  // the tool directory; a log already open is closed first.
  void OpenAccessLog();
  void CloseAccessLog();
  const String& GetAccessLogName() const { return mAccessLogName; }
  // The data layout on the console: each data offset once with its size.
  void Dump();
  // Closes the data file of every user archive read from disk (a memory
  // copy keeps its bytes); ReopenSources opens it again.
  static void CloseUserArchiveFiles();
  // Refused (false, with a line) when the archive is already among the
  // parent's own parents: lookups walk the chain and must reach its end.
  bool SetParent(KZArchive* parent);
  void Lock() { mLock.Enter(); }
  void Unlock() { mLock.Leave(); }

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
  static KZArchive* GetFirstArchive(); // the oldest live archive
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

  // The tables a rewrite or rebuild makes: installed with the new archive
  // file, dropped (names freed) when it cannot be written.
  struct NextTables {
    FileTable files;
    DArray<int32_t> chunkSizes;
    bool hasChunkSizes = false; // else the current chunk table stays
    std::vector<char*> newNames;
    ~NextTables();
  };
  bool ReplaceArchiveFile(NextTables& next, FileInterface* data, ProgressFn progress);
  // The same with the data in a file of the tool directory.
  bool ReplaceArchiveFile(NextTables& next, FileSys_Directory* tool, const char* dataName, ProgressFn progress);
  // The header for these tables; dataSize in: the data file's size, out:
  // the size word written. The output's position after it, or -1.
  int64_t WriteHeaderFor(FileInterface* output, const FileTable& files, const DArray<int32_t>& chunkSizes,
                         uint32_t& dataSize);
  bool EncodeChunks(FileInterface* output, FileInterface* input, ProgressFn progress, DArray<int32_t>& sizes);
  // count bytes of data space from offset into output.
  bool CopyData(int64_t offset, int64_t count, FileInterface* output);
  bool CopyFileBytes(FileInterface* from, FileInterface* to, int64_t count);
  // n bytes into output; false, the failure noted, when they did not all go.
  bool WriteTo(FileInterface* output, const void* data, int32_t n);
  // A write to file failed: kept with the reason the file layer recorded,
  // unless an earlier one of the operation was. The recorded error is
  // cleared before a write whose failure is noted, so the reason is that
  // write's own.
  void NoteWriteFailure(const String& file);
  // The tool directory, or null with a line naming what could not be done.
  FileSys_Directory* ToolDirectory(const char* action);
  // SaveChanges and RemoveFile: a stored archive that was read (or has no
  // file yet) and a tool directory.
  FileSys_Directory* PrepareRewrite();
  // A temporary file of the tool directory opened for writing; null with a
  // line when it cannot be made.
  FileInterface* OpenTemporary(FileSys_Directory* tool, const char* name);
  void ReportFailedCopy();
  // Where the data a rewrite keeps ends: the data size word, or the end of
  // an entry past it.
  int64_t DataEnd() const;
  // Chunked reading after the data changed: no cached chunk, an index for
  // the new chunk count, a job set and the staging buffer.
  bool ResetChunkReading();
  char* CopyName(const String& name);

  // Back to the state of an archive that read no header (the path, flags,
  // parent and data file stay).
  void ResetHeader();
  enum class HeaderResult { kOk, kMalformed, kChecksum };
  HeaderResult ParseHeader(FileInterface* file);
  bool ParseBody(const uint8_t* body, int64_t size);
  bool PrepareChunkReading();
  void LinkToGlobalParent();
  // Whether this archive is the candidate or one of its parents. Call with
  // the archive list lock held.
  bool IsInChainOf(const KZArchive* candidate) const;
  // Open files follow their entries into the new tables (the old ones still
  // installed); a file whose entry is gone reads nothing more.
  void RelocateOpenFiles(const FileTable& next, int64_t nextDataOffset);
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
  int64_t mPosition = 0; // chunked archives: the data position of the next read
  SymbolCodeTable* mpSymbolTable = nullptr;
  FileNameSet mFolders;
  FileTable mFiles;
  // The enumeration cursor: an archive of the parent chain and where in its
  // table the next name is.
  KZArchive* mpSearchArchive = nullptr;
  FileTable::const_iterator mSearchAt;
  FileInterface* mpDataFile = nullptr;
  std::set<KZArchive_File*> mOpenFiles; // reading through this archive
  Blowfish mCipher;
  JobSet* mpJobSet = nullptr;
  LinkedList<CacheEntry, 0> mCache; // oldest first
  CacheEntry** mpChunkCacheIndex = nullptr;

  // Building.
  std::set<uint64_t> mQueuedSymbols; // Symbol of every queued path
  std::vector<String> mQueuedFolders;
  std::vector<QueuedFile> mQueue;
  WriteFailure mWriteFailure;
  int32_t mAccessLogCount = 0;
  FileInterface* mpAccessLog = nullptr;
  String mAccessLogName;
};

// The value of four bytes stored lowest first.
inline uint32_t ReadLittleEndianU32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A file held by an archive: a window [start, start + size) of the
// archive's data space, read through the archive.
class KZArchive_File final : public FileInterface {
public:
  ~KZArchive_File() override;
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
  friend class KZArchive;

  int64_t mStart = 0; // data position of the first byte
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
// A folder destroyed elsewhere leaves the list (its destructor calls this).
void ForgetGlobalArchiveFolder(FileSys_Directory* folder);
int32_t GetGlobalArchiveFolderCount();
void ReleaseGlobalArchiveFolders();
