#pragma once
#include "core/String.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysDirectory.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

class FileZip;

// A ".zip" file found in a disk folder, seen as a read-only folder. The
// entries are listed once, when the zip is opened, and found by their bare
// file name in any letter case (entries of one name in different folders of
// the zip share it: the one listed last wins). Entries open as FileZip files
// that inflate while they are read. Decoding is minizip's, over the engine's
// own file objects.
//
// The directory's path is the zip's bare file name + "\\"; the zip itself is
// read from the full path it was mounted from, so same-named zips in two
// folders each read their own. Each directory has its own eight handles for
// open entries (a ninth open entry gets a handle of its own), closed with it.
// Its own disabled flag is not consulted: a zip is hidden by switching off
// the folder it lies in.
class DirectoryZip : public FileSys_Directory {
public:
  static constexpr int kPooledHandles = 8;

  // Where an entry sits in the zip: its central-directory record, its index
  // and its size once inflated.
  struct zipFileInfo {
    uint32_t mCentralDirectoryPosition = 0;
    uint32_t mFileNumber = 0;
    uint32_t mUncompressedSize = 0;
    bool mbEncrypted = false; // its data cannot be read without a password
  };

  DirectoryZip() = default;
  ~DirectoryZip() override;

  // Lists the zip at zipPath (an engine path). A zip that cannot be read,
  // or whose positions do not fit 32 bits, leaves the directory empty; it
  // stays usable and finds nothing. Entries whose stored name is absolute
  // or climbs out through ".." are skipped.
  bool Open(const String& zipPath);

  // The mount maker for FileSys_Directory::MountArchives, and its
  // registration (which keeps the archive maker already registered).
  static FileSys_Directory* Mount(const String& zipPath, uint32_t flags);
  static void RegisterMountMaker();

  bool Activate() override { return true; }
  FileSys_Directory* CreateSubdirectory(const String&) override { return nullptr; }
  // This directory for a folder the zip's entries lie in ("a\\b\\" or "a/b/").
  FileSys_Directory* GetSubdirectory(const String& name) override;
  FileNameSet GetSubdirectoryNames() override { return FileNameSet(); }
  // Zips and archives inside a zip stay plain entries: an entry cannot seek,
  // so they could not be read as folders.
  void MountArchives() override {}
  bool FileExists(const String&) override { return false; }
  FileInterface* OpenFile(const String& name, int mode) override;
  bool CopyFile(const String&, const String&, FileSys_Directory*) override { return false; }
  bool MoveFile(const String&, const String&, FileSys_Directory*) override { return false; }
  bool DeleteFile(const String&) override { return false; }
  String FindFirstSubdirectory(const String&) override { return String(); }
  String FindNextSubdirectory(const String&) override { return String(); }
  // Entry keys (lower-cased bare names) in key order.
  String FindFirstFile(const String& mask) override;
  String FindNextFile(const String& mask) override;
  uint32_t GetFileAccess(const String&) override { return 2; }
  bool SetFileAttributes(const String&, uint32_t) override { return false; }
  void CollectFilePaths(FilePathMap&, const String&) override {}
  void CollectFileNames(FileNameSet& names, const String& mask) override;
  FileSys_Directory* FindFileDirectory(const String& name) override;
  bool QualifyPath(String&) override { return false; }

  const String& GetZipPath() const { return mZipPath; }
  size_t GetEntryCount() const { return mEntries.size(); }

private:
  friend class FileZip;

  // minizip handles (unzFile) on this zip.
  using ZipHandle = void*;
  ZipHandle OpenHandle();
  // A free pooled handle, or a handle of its own (slot -1) when all are busy.
  ZipHandle TakeHandle(int& slot);
  void ReleaseHandle(ZipHandle handle, int slot);
  void ForgetFile(FileZip* file);
  void CloseAll();

  String mZipPath;
  ZipHandle mListing = nullptr;
  std::map<String, zipFileInfo> mEntries; // by lower-cased bare name
  std::map<String, zipFileInfo>::const_iterator mNext = mEntries.end();
  std::set<String> mFolders; // lower-cased, backslashes, each ending in one

  std::mutex mLock; // the pool and the open files; entries may open on any thread
  ZipHandle mPool[kPooledHandles] = {};
  bool mInUse[kPooledHandles] = {};
  std::set<FileZip*> mOpenFiles;
};

// One entry of a mounted zip, inflated as it is read. Reads are sequential:
// seeking does not move the position.
class FileZip : public FileInterface {
public:
  ~FileZip() override;

  bool Open(const String&, int, uint32_t) override { return false; } // entries open through their directory
  bool Close() override;
  int32_t Seek(int32_t, int) override { return mPosition; }
  int32_t GetPosition() override { return mPosition; }
  int32_t GetSize() override { return mEntrySize; }
  int32_t Read(void* buffer, int32_t n) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  bool ShouldRetry() override { return false; }

private:
  friend class DirectoryZip;
  FileZip(DirectoryZip* zip, int32_t entrySize) : mpZip(zip), mEntrySize(entrySize) {}
  bool OpenEntry(const DirectoryZip::zipFileInfo& entry);
  void CloseEntry();

  DirectoryZip* mpZip; // null once the directory is gone
  int32_t mEntrySize;
  DirectoryZip::ZipHandle mHandle = nullptr;
  int mSlot = -1;
  int32_t mPosition = 0;
};
