#pragma once
#include "core/String.h"
#include "core/Symbol.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class FileSys_Directory;

// The containers of the directory interface. Standard containers for now,
// named once here so the engine's own can take their place.
using FileNameSet = std::set<String>;
using FilePathMap = std::map<String, String>;
using FileDirectoryMap = std::map<String, FileNameSet>;
using FilePathList = std::vector<String>;

// What symbol resolution found: the folder that holds a file whose name has
// the key as its Symbol, and the name as stored.
struct FileNameSymbolRecord {
  Symbol mKey;
  bool mbFound = false;
  FileSys_Directory* mpDirectory = nullptr;
  String mName;
};

// A file's times as 100-ns ticks since 1601-01-01 UTC.
struct FileTimes {
  uint64_t mLastWriteTime = 0;
  uint64_t mCreationTime = 0;
};

// Mounting packed archives and zip files needs their directory classes,
// which sit in their own issues' code: they register makers here. A maker
// constructs the directory, gives it the flags, opens it on the file's full
// path and returns it (also when the open failed: the empty directory is
// still linked); null links nothing. Each class fills its own field of the
// current factory (GetMountFactory), leaving the other's maker in place.
struct DirectoryMountFactory {
  FileSys_Directory* (*mountArchive)(const String& fullPath, uint32_t flags) = nullptr;
  FileSys_Directory* (*mountZip)(const String& fullPath, uint32_t flags) = nullptr;
};

// Unmounting hands every lower-cased file name of the removed subtree to
// this hook, so the resource cache can unload what it loaded from there.
using UnmountNameHook = void (*)(const String& lowerCaseName);

// A directory of the file-system tree: a path, a flag word and owned child
// directories. The file system root keeps the top directories on its search
// list. Names are compared without regard to letter case.
class FileSys_Directory {
public:
  FileSys_Directory() = default;
  virtual ~FileSys_Directory();
  FileSys_Directory(const FileSys_Directory&) = delete;
  FileSys_Directory& operator=(const FileSys_Directory&) = delete;

  virtual void Initialize(const String& path, bool rescan, uint32_t flags);
  virtual String GetPath() { return mPath; }
  virtual void SetPath(const String& path) { mPath = path; }
  // Whether the directory is usable; on success it becomes the calling
  // thread's current directory.
  virtual bool Activate() = 0;
  virtual void SetDisabled(bool disabled, bool recursive, const String& pathFilter);
  virtual bool IsDisabled() { return mFlags & eDirDisabled; }
  virtual void Rescan() {}
  virtual FileSys_Directory* CreateSubdirectory(const String& name) = 0;
  virtual void AddChild(FileSys_Directory* child, bool atFront);
  // Before the first child whose lower-cased path does not sort below the
  // newcomer's (so equal paths put the newcomer first).
  virtual void AddChildSorted(FileSys_Directory* child);
  virtual FileSys_Directory* GetSubdirectory(const String& name) = 0;
  virtual FileNameSet GetSubdirectoryNames();
  virtual void DeleteContents() {}
  virtual void MountArchives();
  virtual void UnmountChildren();
  virtual void ReopenSources();
  virtual bool FileExists(const String& name) = 0;
  virtual FileInterface* OpenFile(const String& name, int mode) = 0;
  virtual FileInterface* OpenFileBySymbol(Symbol key, int mode);
  // Closes the file, then destroys it; the close result.
  virtual bool CloseFile(FileInterface* file);
  virtual bool GetFileInfo(const String& name, FileTimes& out);
  virtual bool PrefetchFile(const String& name, int32_t priority);
  virtual bool CopyFile(const String& source, const String& target, FileSys_Directory* targetDirectory) = 0;
  virtual bool MoveFile(const String& source, const String& target, FileSys_Directory* targetDirectory) = 0;
  virtual bool DeleteFile(const String& name) = 0;
  // One enumeration at a time per directory: a "first" call starts it,
  // "next" calls continue until an empty String comes back.
  virtual String FindFirstSubdirectory(const String& mask) = 0;
  virtual String FindNextSubdirectory(const String& mask) = 0;
  virtual String FindFirstFile(const String& mask) = 0;
  virtual String FindNextFile(const String& mask) = 0;
  // Bit 0 writable, bit 1 readable.
  virtual uint32_t GetFileAccess(const String& name) = 0;
  virtual bool SetFileAttributes(const String& name, uint32_t mode) = 0;
  virtual void CollectFilePaths(FilePathMap& paths, const String& mask);
  virtual void CollectFileNames(FileNameSet& names, const String& mask);
  // This directory when it holds the name, else the first child subtree
  // that does (which becomes the thread's current directory); null when
  // disabled or not found.
  virtual FileSys_Directory* FindFileDirectory(const String& name);
  virtual void CollectFileDirectories(FileDirectoryMap& directories, const String& mask);
  virtual int32_t FindDirectoriesWithFile(const String& name, FilePathList& paths);
  virtual bool ResolveSymbol(FileNameSymbolRecord& record);
  // Rewrites name to the holding directory's path + name.
  virtual bool QualifyPath(String& name);
  virtual bool ReservedTest39() { return true; }
  // Replaces the flag word, keeping eDirDisabled; children follow.
  virtual void SetFlags(uint32_t flags);
  virtual bool IsRemovableMedia() { return mFlags & eFileMediaRemovable; }
  virtual bool IsMediaKindB() { return mFlags & eFileMediaKindB; }
  virtual bool IsMediaKindC() { return mFlags & eFileMediaKindC; }
  // The media bit files opened here get.
  virtual uint32_t GetFileFlags();
  virtual bool ShouldRetry();
  virtual String GetDirectoryName() { return mPath; }
  virtual void EndSearch() {}

  uint32_t GetFlagWord() const { return mFlags; }
  size_t GetChildCount() const { return mChildren.size(); }
  FileSys_Directory* GetChild(size_t index) const { return index < mChildren.size() ? mChildren[index] : nullptr; }

  static void SetMountFactory(const DirectoryMountFactory& factory);
  static DirectoryMountFactory GetMountFactory();
  static void SetUnmountNameHook(UnmountNameHook hook);

protected:
  void DestroyChildren();

private:
  friend class FileInterface;
  // The files this directory closes (FileInterface::SetOwnerDirectory).
  void KeepFile(FileInterface* file);
  void ForgetFile(FileInterface* file);

protected:
  uint32_t mFlags = 0;
  String mPath;

private:
  friend class FileSysBase;

  std::vector<FileSys_Directory*> mChildren; // owned, in list order
  std::mutex mOwnedFilesLock;
  std::set<FileInterface*> mOwnedFiles;
  // Links in the file system's search list.
  FileSys_Directory* mpSearchPrev = nullptr;
  FileSys_Directory* mpSearchNext = nullptr;
  bool mbOnSearchList = false;
};
