#pragma once
#include "core/LinkedList.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Thread.h"
#include "resource/io/AsyncFileRequest.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysDirectory.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The engine's one file system: the ordered search list of top directories,
// the well-known directory slots, each thread's current directory and last
// file error, whole-file utilities (checksum trailers, extraction), and the
// queue of file-read requests (resource/AsyncFileRequest.h).
// Reachable through FileSysBase::Get() from construction to destruction.
class FileSysBase {
public:
  enum DirectorySlot : int {
    eUserDirectory = 0,
    eProjectDirectory = 1,
    eGameDataDirectory = 2,
    eSyncFsDataDirectory = 3,
    eToolDirectory = 4,
    kDirectorySlots = 6,
  };

  // One per thread: each thread starts with {0, 1, no current directory}.
  struct ThreadData {
    int32_t mLastError = 0;
    int32_t mErrorContext = 1;
    std::atomic<FileSys_Directory*> mpCurrentDirectory{nullptr};
  };

  static constexpr uint32_t kChecksumMagic = 0xBEBEF00D;

  FileSysBase();
  ~FileSysBase();
  FileSysBase(const FileSysBase&) = delete;
  FileSysBase& operator=(const FileSysBase&) = delete;

  static FileSysBase* Get();

  // ---- directory slots and the search list
  bool SetDirectory(int index, FileSys_Directory* directory);
  FileSys_Directory* GetDirectory(int index) const;
  String GetDirectoryPath(int index) const;
  void AddSearchDirectory(FileSys_Directory* directory, bool atFront);
  void RemoveDirectoryA(FileSys_Directory* directory);
  int GetSearchDirectoryCount() const { return mSearchCount; }
  // The directory at a place of the search list, from the front; null past
  // its end.
  FileSys_Directory* GetSearchDirectory(int index) const;
  FileSys_Directory* FindDirectory(const String& name);
  FileSys_Directory* FindFileDirectory(const String& name);
  bool ExistsFile(const String& name);
  bool ResolveSymbol(FileNameSymbolRecord& record);
  void CollectResourceNames(FileNameSet& names, const String& mask);
  void CollectResourceNamesByExtension(FileNameSet& names, const String& extension);
  void CollectFilePaths(FilePathMap& paths, const String& mask);

  // ---- the calling thread's current directory
  bool SetCurrentDirectory(FileSys_Directory* directory);
  bool SetCurrentDirectoryByIndex(int index);
  bool SetCurrentDirectoryByName(const String& name);
  void SetCurrentDirectoryUnchecked(FileSys_Directory* directory);
  FileSys_Directory* GetCurrentDirectory();
  String GetCurrentDirectoryName();
  String FindFirstFile(const String& mask);
  String FindNextFile(const String& mask);
  String FindFirstSubdirectory(const String& mask);
  String FindNextSubdirectory(const String& mask);

  // ---- files
  FileInterface* OpenFile(const String& name, int mode, uint32_t flags);
  bool CloseFile(FileInterface* file);
  void CloseFileAndClear(FileInterface*& file);
  FileInterface* OpenFileBySymbol(Symbol key, int mode);
  FileInterface* OpenFileByModeString(const char* name, const char* mode);
  bool DeleteFile(const String& name);
  bool CopyFile(const String& source, const String& target);
  uint32_t GetFileAccess(const String& name);
  bool SetFileAttributes(const String& name, uint32_t mode);
  bool PrefetchFile(const String& name, int32_t priority);
  bool GetFileInfo(const String& name, FileTimes& out);
  bool IsQualifiedPath(String& name);
  // Why a name from a script cannot stand for a file of the game's folders
  // (the phrase of the DiskPath checks), or null when it can: a relative
  // name stays inside the folder that holds it, an absolute one lies below
  // a well-known directory.
  const char* WhyNotInGameFolders(const String& name);
  // The same for a name a file is made from, or the running game torn down
  // for: WhyNotAName first.
  const char* WhyNotANameInGameFolders(const String& name);
  // Whether a disk path (Linux form) lies inside the game's folders: its
  // real place, every link resolved, is at or below the real place of a
  // well-known directory (slots 0-4). A path that cannot be resolved does
  // not.
  bool IsInGameFolders(const std::string& linuxPath);
  // Why a script's change through a name would land outside the game's
  // folders through a link (kOutsideThroughALink), or null: a delete of the
  // name the search list holds, or a change to the file itself (fileItself:
  // its attributes); a copy of it to a target (in the folder that holds
  // it); a new file an absolute name makes (below the deepest of its
  // folders that is there). A name no folder holds gives null: the change
  // then finds nothing.
  const char* WhyNotChangeFile(const String& name, bool fileItself);
  const char* WhyNotCopyFile(const String& source, const String& target);
  const char* WhyNotNewFile(const String& name);
  FileSys_Directory* CreateDirectory(const String& path);
  bool CreateEmptyFile(const String& path);
  // Creates the disk folders that hold a path (all of them for a path
  // ending in a separator), only below a well-known directory, and only
  // where a link on the way leads inside the game's folders.
  bool MakeDiskDirectories(const String& path);
  // Copies a file held by a packed archive to a disk path below a
  // well-known directory.
  bool ExtractArchiveFile(const String& name, const String& diskPath);

  // ---- checksum trailer: the last 8 bytes, magic then the CRC-32 of the rest
  bool HasChecksumTrailer(const String& name);
  bool ReadChecksumTrailer(const String& name, uint32_t& value);
  bool ComputeFileChecksum(const String& name, uint32_t& checksum, bool stamp);
  bool StampFileChecksum(const String& name);
  bool VerifyFileChecksum(const String& name);

  // ---- the calling thread's last file error
  void SetLastFileError(int32_t context);
  int32_t GetLastFileError(int32_t& context);
  bool LastErrorIsMediaError();
  ThreadData& GetThreadData();

  // ---- file-read requests
  // Null (nothing queued) when no directory holds the name.
  AsyncFileRequest* QueueAsyncRequest(const AsyncFileRequestInfo& info);
  // Only a more urgent (smaller) value of a pending request has effect.
  void SetAsyncRequestPriority(AsyncFileRequest* request, float priority);
  void ReprioritizeAsyncRequestsFor(void* owner, float priority);
  // Reads and delivers on the calling thread. The request must not have
  // been delivered yet.
  void FinishAsyncRequestNow(AsyncFileRequest* request);
  // Reads and delivers the owner's pending and completed requests; one the
  // worker is carrying out joins the completed list instead.
  void FinishAsyncRequestsFor(void* owner);
  // Delivers the owner's pending requests (and the one in progress) as not
  // done; completed ones stay for the per-frame delivery.
  void CancelAsyncRequestsFor(void* owner);
  // Main thread, once per frame: delivers completed requests, at least one
  // and then until 0.05 s have passed. A delivery reached from inside a
  // callback does nothing.
  void ProcessCompletedAsyncRequests();
  // The read itself, on the calling thread, without delivery.
  void ExecuteAsyncRequest(AsyncFileRequest* request);
  // The engine carries requests out on demand; a worker thread that takes
  // the most urgent pending request is started only by tests (or a caller
  // that wants one). Starting answers whether a worker runs; stopping lets
  // it finish the request in hand and waits for it.
  bool StartAsyncRequestWorker();
  void StopAsyncRequestWorker();

  void Shutdown();

  // A directory is going away: the calling thread moves to the game data
  // directory if it stood there, it leaves the search list, and no thread's
  // current directory nor slot names it any more.
  void ForgetDirectory(FileSys_Directory* directory);

  // The real path of the well-known directory (slots 0-4) that holds a
  // Linux path, and the components below it (none "." or "..").
  bool FindWellKnownBase(const std::string& linuxPath, std::string& realBase, std::vector<std::string>& below);

private:
  void InsertAsyncRequestByPriority(AsyncFileRequest* request);
  // Calls the callbacks with the result, then frees the node.
  void DeliverAsyncRequest(AsyncFileRequest* request);
  // Unlinks the request in progress (waiting until the worker has carried
  // it out); null when there is none. Call with the list lock held.
  AsyncFileRequest* TakeRequestInProgress();
  // Stops the worker and frees every request without calling its callbacks.
  void FreeAsyncRequests();
  static uint32_t AsyncRequestWorker(void* fileSys);

  // The per-thread data, with a list of every thread's record so a
  // destroyed directory can be cleared from all of them.
  class ThreadDataPtr final : public TlsPtr<ThreadData> {
  public:
    ~ThreadDataPtr() override;
    template <class Fn>
    void ForEach(Fn&& fn) {
      std::lock_guard<std::mutex> lock(mMutex);
      for (ThreadData* data : mAll) fn(*data);
    }

  protected:
    void* Create() override;
    void Destroy(void* value) override;

  private:
    std::mutex mMutex;
    std::vector<ThreadData*> mAll;
  };

  FileSys_Directory* mSlots[kDirectorySlots] = {};
  FileSys_Directory* mpSearchHead = nullptr;
  FileSys_Directory* mpSearchTail = nullptr;
  int mSearchCount = 0;
  ThreadDataPtr mThreadData;

  // File-read requests. The list lock guards both lists and the slot of the
  // request in progress; the execution lock is held while the worker reads
  // and while completed requests are delivered. Whoever takes both takes
  // the list lock first.
  OSThread* mpAsyncWorker = nullptr;
  LinkedList<AsyncFileRequest, 0> mPendingRequests;   // most urgent first
  LinkedList<AsyncFileRequest, 0> mCompletedRequests; // in completion order
  AsyncFileRequest* mpRequestInProgress = nullptr;
  CriticalSection mExecutionLock{4000};
  CriticalSection mRequestListLock{4000};
  Semaphore mRequestSemaphore{0};
  std::atomic<bool> mbAsyncWorkerRun{false};
  int32_t mDeliveryNesting = 0; // main thread only
};

// Closes a file through its directory (or itself) and destroys it.
bool FileSysCloseFile(FileInterface* file);
