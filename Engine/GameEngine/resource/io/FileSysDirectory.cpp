/*
 * Implements the shared behaviour of a directory tree node that owns its child directories and
 * walks them depth-first, this node before its children in list order. Lookups and name collection
 * skip disabled subtrees. Archive and zip mounting goes through the maker functions held in a
 * function-local factory, and unmounting reports each removed file name to a function-local hook.
 * On destruction, a node leaves the file system and the global archive folder list, detaches any
 * files still open, and then deletes its children.
 */
#include "resource/io/FileSysDirectory.h"

#include "resource/io/DirectoryUpkeep.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/KZArchive.h"

#include <algorithm>

namespace {
// Function-local statics are built on first use, so setters called during static initialisation of
// other files still find the factory and hook constructed.
DirectoryMountFactory& MountFactory() {
  static DirectoryMountFactory sFactory;
  return sFactory;
}
UnmountNameHook& UnmountHook() {
  static UnmountNameHook sHook = nullptr;
  return sHook;
}
} // namespace

void FileSys_Directory::SetMountFactory(const DirectoryMountFactory& factory) { MountFactory() = factory; }
DirectoryMountFactory FileSys_Directory::GetMountFactory() { return MountFactory(); }
void FileSys_Directory::SetUnmountNameHook(UnmountNameHook hook) { UnmountHook() = hook; }

// The directory unlinks itself from the file system and the global folder list first, so neither
// keeps a pointer to it once its memory is gone.
FileSys_Directory::~FileSys_Directory() {
  if (FileSysBase* fs = FileSysBase::Get()) fs->ForgetDirectory(this);
  ForgetGlobalArchiveFolder(this);
  // Files still open outlive their directory: closing them later closes
  // the file itself.
  std::set<FileInterface*> files;
  {
    std::lock_guard<std::mutex> lock(mOwnedFilesLock);
    // The set is swapped out under the lock, so the owner pointers are cleared without holding it,
    // and later ForgetFile calls find an empty set.
    files.swap(mOwnedFiles);
  }
  for (FileInterface* file : files) file->mpOwnerDirectory = nullptr;
  DestroyChildren();
}

void FileSys_Directory::KeepFile(FileInterface* file) {
  std::lock_guard<std::mutex> lock(mOwnedFilesLock);
  mOwnedFiles.insert(file);
}

void FileSys_Directory::ForgetFile(FileInterface* file) {
  std::lock_guard<std::mutex> lock(mOwnedFilesLock);
  mOwnedFiles.erase(file);
}

void FileSys_Directory::DestroyChildren() {
  std::vector<FileSys_Directory*> children;
  // Taking the vector first leaves mChildren empty while each child's destructor runs.
  children.swap(mChildren);
  for (FileSys_Directory* child : children) delete child;
}

void FileSys_Directory::Initialize(const String& path, bool rescan, uint32_t flags) {
  SetPath(path);
  // The disabled bit is kept from the old word, so a rescan under new flags does not re-enable a
  // disabled directory. SetFlags then repeats the update for children, including any that Rescan
  // created.
  mFlags = (flags & ~uint32_t(eDirDisabled)) | (mFlags & eDirDisabled);
  if (rescan) Rescan();
  SetFlags(flags);
}

void FileSys_Directory::SetFlags(uint32_t flags) {
  mFlags = (flags & ~uint32_t(eDirDisabled)) | (mFlags & eDirDisabled);
  for (FileSys_Directory* child : mChildren) child->SetFlags(flags);
}

void FileSys_Directory::SetDisabled(bool disabled, bool recursive, const String& pathFilter) {
  // The filter is a case-insensitive substring of the path. Children are tested on their own even
  // when this path does not match.
  if (pathFilter.empty() || mPath.ContainsNoCase(pathFilter)) {
    if (disabled) mFlags |= eDirDisabled;
    else mFlags &= ~uint32_t(eDirDisabled);
  }
  if (recursive)
    for (FileSys_Directory* child : mChildren) child->SetDisabled(disabled, recursive, pathFilter);
}

void FileSys_Directory::AddChild(FileSys_Directory* child, bool atFront) {
  if (!child) return;
  if (atFront) mChildren.insert(mChildren.begin(), child);
  else mChildren.push_back(child);
}

void FileSys_Directory::AddChildSorted(FileSys_Directory* child) {
  if (!child) return;
  const String key = String(child->GetPath()).ToLower();
  // This finds the first child whose lower-cased path is not below the key. For example, with
  // children "a\\" and "c\\", adding "B\\" gives the key "b\\", which stops at "c\\" and inserts
  // between the two.
  auto it = std::find_if(mChildren.begin(), mChildren.end(),
                         [&](FileSys_Directory* existing) { return !(String(existing->GetPath()).ToLower() < key); });
  mChildren.insert(it, child);
}

FileNameSet FileSys_Directory::GetSubdirectoryNames() {
  FileNameSet names;
  for (FileSys_Directory* child : mChildren) names.insert(child->GetPath());
  return names;
}

void FileSys_Directory::MountArchives() {
  // Activating first makes this directory the thread's current one before the file enumerations
  // below.
  Activate();
  const String path = GetPath();
  const DirectoryMountFactory factory = MountFactory();

  FileNameSet archives; // sorted; one already mounted here is left alone
  // An archive counts as mounted when a subdirectory named path + name + "\\" exists, so a second
  // call does not mount it twice.
  for (String name = FindFirstFile("*.kzarch"); !name.empty(); name = FindNextFile("*.kzarch"))
    if (!GetSubdirectory(path + name + "\\")) archives.insert(name);
  if (factory.mountArchive)
    for (const String& name : archives)
      if (FileSys_Directory* archive = factory.mountArchive(path + name, GetFileFlags())) AddChildSorted(archive);

  // A zip folder's path is its file name; one mounted here already stays
  // the only one.
  FileNameSet zips;
  for (String name = FindFirstFile("*.zip"); !name.empty(); name = FindNextFile("*.zip")) {
    const String mounted = name + "\\";
    // A zip is skipped when a child's path equals name + "\\" in any letter case.
    if (std::none_of(mChildren.begin(), mChildren.end(),
                     [&](FileSys_Directory* child) { return child->GetPath().EqualsNoCase(mounted); }))
      zips.insert(name);
  }
  if (factory.mountZip)
    for (const String& name : zips)
      // By its full path, so same-named zips in two folders each read their own.
      if (FileSys_Directory* zip = factory.mountZip(path + name, GetFileFlags())) AddChildSorted(zip);

  // The loop runs over a snapshot of the list, so later changes to mChildren cannot invalidate it.
  // Newly mounted archives and zips are visited too, so archives nested inside them mount as well.
  std::vector<FileSys_Directory*> children = mChildren;
  for (FileSys_Directory* child : children) child->MountArchives();
}

void FileSys_Directory::UnmountChildren() {
  const UnmountNameHook hook = UnmountHook();
  while (!mChildren.empty()) {
    FileSys_Directory* child = mChildren.front();
    FileNameSet names;
    // The names cover the child's whole enabled subtree and are gathered before deletion, while
    // the files can still be listed.
    child->CollectFileNames(names, "*.*");
    if (hook)
      for (const String& name : names) hook(name);
    // The child is unlinked before it is deleted, so the list never holds a freed pointer.
    mChildren.erase(mChildren.begin());
    delete child;
  }
}

bool SetFileWritable(FileSys_Directory* directory, const String& name, int flags) {
  // Bit 0 of flags selects mode 1; any other value selects mode 2.
  return directory->SetFileAttributes(name, (flags & 1) ? 1 : 2);
}

// This reports the subtree's file names to the hook, as unmounting does, but removes nothing; it
// does nothing when no hook is set.
void UnloadCachedObjects(FileSys_Directory* directory) {
  const UnmountNameHook hook = UnmountHook();
  if (!hook) return;
  FileNameSet names;
  directory->CollectFileNames(names, "*.*");
  for (const String& name : names) hook(name);
}

void FileSys_Directory::ReopenSources() {
  for (FileSys_Directory* child : mChildren) child->ReopenSources();
}

FileInterface* FileSys_Directory::OpenFileBySymbol(Symbol, int) { return nullptr; }

bool FileSys_Directory::CloseFile(FileInterface* file) {
  if (!file) return false;
  bool closed = file->Close();
  // The file is destroyed even when Close fails; the caller gets only the close result.
  delete file;
  return closed;
}

bool FileSys_Directory::GetFileInfo(const String&, FileTimes&) { return false; }

bool FileSys_Directory::PrefetchFile(const String&, int32_t) { return false; }

void FileSys_Directory::CollectFilePaths(FilePathMap& paths, const String& mask) {
  if (IsDisabled()) return;
  const String path = GetPath();
  for (String name = FindFirstFile(mask); !name.empty(); name = FindNextFile(mask)) {
    name.ToLower();
    // emplace never overwrites an existing key. The key is the lower-cased file name, so the first
    // directory in depth-first order keeps it, and the value is that directory's path plus the
    // lower-cased name.
    paths.emplace(name.FileName(), path + name); // the first directory with a name keeps it
  }
  for (FileSys_Directory* child : mChildren) child->CollectFilePaths(paths, mask);
}

void FileSys_Directory::CollectFileNames(FileNameSet& names, const String& mask) {
  if (IsDisabled()) return;
  for (String name = FindFirstFile(mask); !name.empty(); name = FindNextFile(mask))
    names.insert(name.ToLower().FileName());
  for (FileSys_Directory* child : mChildren) child->CollectFileNames(names, mask);
}

void FileSys_Directory::CollectFileDirectories(FileDirectoryMap& directories, const String& mask) {
  if (IsDisabled()) return;
  for (String name = FindFirstFile(mask); !name.empty(); name = FindNextFile(mask))
    directories[name.ToLower()].insert(GetDirectoryName());
  for (FileSys_Directory* child : mChildren) child->CollectFileDirectories(directories, mask);
}

FileSys_Directory* FileSys_Directory::FindFileDirectory(const String& name) {
  if (IsDisabled()) return nullptr;
  if (FileExists(name)) return this;
  for (FileSys_Directory* child : mChildren) {
    if (FileSys_Directory* found = child->FindFileDirectory(name)) {
      // Each enclosing level that reaches this point sets the same found directory again. A hit in
      // this directory itself sets nothing.
      if (FileSysBase* fs = FileSysBase::Get()) fs->SetCurrentDirectory(found);
      return found;
    }
  }
  return nullptr;
}

int32_t FileSys_Directory::FindDirectoriesWithFile(const String& name, FilePathList& paths) {
  // There is no disabled check here. A directory holding the name adds its own path and does not
  // search its children, so the count is the number of paths appended.
  if (FileExists(name)) {
    paths.push_back(GetPath());
    return 1;
  }
  int32_t count = 0;
  for (FileSys_Directory* child : mChildren) count += child->FindDirectoriesWithFile(name, paths);
  return count;
}

bool FileSys_Directory::ResolveSymbol(FileNameSymbolRecord&) { return false; }

bool FileSys_Directory::QualifyPath(String& name) {
  FileSys_Directory* holder = FindFileDirectory(name);
  if (!holder) return false;
  // On failure the name is left unchanged.
  name = holder->GetPath() + name;
  return true;
}

uint32_t FileSys_Directory::GetFileFlags() {
  // Only one media bit is returned, by priority: removable, then B, then C. A word with both B and
  // C set gives eFileMediaKindB.
  if (mFlags & eFileMediaRemovable) return eFileMediaRemovable;
  if (mFlags & eFileMediaKindB) return eFileMediaKindB;
  if (mFlags & eFileMediaKindC) return eFileMediaKindC;
  return eFileMediaDefault;
}

bool FileSys_Directory::ShouldRetry() {
  FileSysBase* fs = FileSysBase::Get();
  // Retrying applies only to removable media whose last error the file system classes as a media
  // error.
  return (mFlags & eFileMediaRemovable) && fs && fs->LastErrorIsMediaError();
}
