#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/String.h"
#include "core/Symbol.h"
#include "core/Thread.h"
#include "resource/FileInterface.h"
#include "resource/FileSysDirectory.h"

// The engine's one file system: the ordered search list of top directories,
// the well-known directory slots, each thread's current directory and last
// file error, and whole-file utilities (checksum trailers, extraction).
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
  FileSys_Directory* CreateDirectory(const String& path);
  bool CreateEmptyFile(const String& path);
  // Creates the disk folders that hold a path (all of them for a path
  // ending in a separator), only below a well-known directory.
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

  void Shutdown();

  // A directory is going away: the calling thread moves to the game data
  // directory if it stood there, it leaves the search list, and no thread's
  // current directory nor slot names it any more.
  void ForgetDirectory(FileSys_Directory* directory);

  // The real path of the well-known directory (slots 0-4) that holds a
  // Linux path, and the components below it (none "." or "..").
  bool FindWellKnownBase(const std::string& linuxPath, std::string& realBase, std::vector<std::string>& below);

private:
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
};

// Closes a file through its directory (or itself) and destroys it.
bool FileSysCloseFile(FileInterface* file);
