#include "resource/io/DirectoryWin32.h"

#include "Platform/Files/WorkingDirectory.h"
#include "Platform/LastError/LastError.h"
#include "core/ConsoleHook.h"
#include "core/NeverDestroyed.h"
#include "resource/io/DiskFileOps.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileWin32.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one-entry symbol cache shared by every disk folder, and the lock that
// also guards each folder's name map (lookups run on any thread).
struct SymbolCache {
  std::recursive_mutex lock;
  Symbol key;
  bool found = false;
  DirectoryWin32* folder = nullptr;
  String name;
};
SymbolCache& Symbols() {
  static NeverDestroyed<SymbolCache> sCache;
  return *sCache;
}

// Folders being rescanned on this thread, so a link back up the tree is not
// followed forever.
thread_local std::vector<std::pair<dev_t, ino_t>> tRescanChain;

void Print(int level, const char* channel, const String& text) { ConsoleHookPrint(level, channel, text.c_str()); }

std::string_view View(const String& s) { return std::string_view(s.data(), s.size()); }

std::string LinuxOf(const String& enginePath) { return diskpath::ToLinuxPath(View(enginePath)); }

bool IsRefusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The writing end of a replacement. A write that fails sticks: the
// replacement can no longer be committed.
class ReplacementFile final : public FileInterface {
public:
  bool Open(const String&, int, uint32_t) override { return false; }
  bool Close() override {
    mReplacement.Abandon(); // nothing left to drop once committed
    return true;
  }
  int32_t Seek(int32_t, int) override { return GetPosition(); }
  int32_t GetPosition() override { return static_cast<int32_t>(mWritten); }
  int32_t GetSize() override { return static_cast<int32_t>(mWritten); }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t n) override {
    if (mbFailed || n <= 0 || !buffer) return 0;
    // Positions are 32-bit.
    if (mWritten + n > FileWin32::kMaxSize || mReplacement.Write(buffer, size_t(n)) != 0) {
      mbFailed = true;
      return 0;
    }
    mWritten += n;
    return n;
  }
  bool ShouldRetry() override { return false; }

  diskops::Replacement mReplacement;
  int64_t mWritten = 0;
  bool mbFailed = false;
};

// One name in a folder. A link that leads nowhere is a missing name but
// for entries: the name a write would go through.
bool LookupName(const std::string& folder, std::string_view name, DiskNameIndex::Found& found, int* err, bool entries) {
  return entries ? DiskNameIndex::LookupEntry(folder, name, found, err)
                 : DiskNameIndex::Lookup(folder, name, found, err);
}

// The real folder a Linux folder part ("a/b", ".." already taken away)
// names below a folder, each part in any letter case. A link among them
// leads on to where it points, as the mount follows it: what a change
// through it may reach is checked where the change lands.
bool FolderBelow(const std::string& folder, std::string_view folderPart, std::string& out, int* err) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path.append(folderPart.data(), folderPart.size());
  int e = 0;
  if (DiskNameIndex::ResolveFolder(path, out, &e)) return true;
  if (err) *err = e ? e : ENOENT;
  return false;
}

// A name with a folder part below a folder, read as the disk reads it (its
// ".." parts taken lexically, so "." and "sub\.." name the folder itself);
// its folders as FolderBelow takes them. A link as its last part is the
// folder's own entry, looked up as LookupName does.
bool FindBelow(const std::string& folder, std::string_view name, DiskNameIndex::Found& found, int* err, bool entries) {
  std::string path = diskpath::ToLinuxPath(name);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) return DiskNameIndex::Resolve(folder, found, err);
  const size_t cut = path.rfind('/');
  const std::string_view folderPart =
      cut == std::string::npos ? std::string_view() : std::string_view(path).substr(0, cut);
  std::string real;
  return FolderBelow(folder, folderPart, real, err) &&
         LookupName(real, std::string_view(path).substr(cut + 1), found, err, entries);
}

} // namespace

DirectoryWin32::DirectoryWin32(const String& path, bool rescan) { Initialize(path, rescan, 0); }

DirectoryWin32::~DirectoryWin32() {
  SymbolCache& cache = Symbols();
  std::lock_guard<std::recursive_mutex> lock(cache.lock);
  if (cache.folder == this) {
    cache.key = Symbol();
    cache.found = false;
    cache.folder = nullptr;
    cache.name.clear();
  }
}

void DirectoryWin32::SetPath(const String& path) {
  String p = path;
  if (!p.empty() && diskpath::IsSeparator(p[0])) p.ToBackslashes();
  if (!p.empty() && p.back() != '\\') p += '\\';
  FileSys_Directory::SetPath(p);
  mLinuxPath = LinuxOf(p);
}

bool DirectoryWin32::Activate() {
  std::string real;
  // The process's working directory follows, so the script libraries open
  // a relative name where the engine last found one.
  if (mLinuxPath.empty() || !DiskNameIndex::ResolveFolder(mLinuxPath, real) || !plat::EnterWorkingDirectory(real))
    return false;
  if (FileSysBase* fs = FileSysBase::Get()) fs->SetCurrentDirectoryUnchecked(this);
  return true;
}

void DirectoryWin32::Rescan() {
  Activate();
  struct stat self;
  const bool pushed = stat(mLinuxPath.c_str(), &self) == 0;
  if (pushed) tRescanChain.emplace_back(self.st_dev, self.st_ino);
  std::map<String, String> folders; // lower-cased full path -> full path
  for (String s = FindFirstSubdirectory("*.*"); !s.empty(); s = FindNextSubdirectory("*.*")) {
    String lower = s;
    folders.emplace(lower.ToLower(), s);
  }
  for (const auto& [lower, full] : folders) {
    struct stat st;
    if (stat(LinuxOf(full).c_str(), &st) == 0 &&
        std::find(tRescanChain.begin(), tRescanChain.end(), std::make_pair(st.st_dev, st.st_ino)) != tRescanChain.end())
      continue; // a link to a folder above: already in the tree
    DirectoryWin32* child = NewChild(full);
    child->Initialize(full, true, mFlags);
    AddChild(child, false);
  }
  if (pushed) tRescanChain.pop_back();
}

DirectoryWin32* DirectoryWin32::NewChild(const String&) {
  auto* child = new DirectoryWin32();
  child->mTreeTop = TreeTop();
  return child;
}

const std::string& DirectoryWin32::TreeTop() const { return mTreeTop.empty() ? mLinuxPath : mTreeTop; }

int DirectoryWin32::ChangeReach(const std::string& path) {
  std::string place, folder, top;
  if (diskops::RealPlace(path, place)) {
    if (DiskNameIndex::ResolveFolder(TreeTop(), folder) && diskops::RealPlace(folder, top) &&
        diskops::PlaceWithin(place, top))
      return 0;
    if (FileSysBase* fs = FileSysBase::Get(); fs && fs->IsInGameFolders(place)) return 0;
  }
  return EACCES;
}

const char* DirectoryWin32::WhyNotChange(const String& name, bool fileItself) {
  DiskNameIndex::Found found;
  // A folder ("." too) is no file to delete: the delete fails as the disk
  // fails it.
  if (!Locate(View(name), found) || (found.isFolder && !fileItself)) return nullptr;
  return ChangeReach(fileItself ? found.Path() : found.folder) ? kOutsideThroughALink : nullptr;
}

const char* DirectoryWin32::WhyNotTransferTo(const String& target) {
  const std::string_view whole = View(target);
  const size_t cut = whole.find_last_of("/\\");
  std::string folder;
  if (cut == std::string_view::npos || !StaysInFolder(whole)) {
    // Where a plain name is written: a marked folder's refused write goes
    // to the overlay, inside the user folder.
    if (mbReadOnlyInstall || !DiskNameIndex::ResolveFolder(mLinuxPath, folder)) return nullptr;
  } else if (!FolderBelow(mLinuxPath, diskpath::ToLinuxPath(whole.substr(0, cut)), folder, nullptr)) {
    return nullptr;
  }
  return ChangeReach(folder) ? kOutsideThroughALink : nullptr;
}

FileSys_Directory* DirectoryWin32::GetSubdirectory(const String& name) {
  if (name.empty()) return nullptr;
  String n = name;
  if (n.HasPathSeparator()) {
    n.ToBackslashes();
    if (n.EqualsNoCase(mPath)) return this;
  } else if (diskpath::EqualsFolded(std::string_view(n.data(), n.size()),
                                    diskpath::LastComponent(std::string_view(mPath.data(), mPath.size())))) {
    return this;
  }
  for (size_t i = 0; i < GetChildCount(); ++i)
    if (FileSys_Directory* found = GetChild(i)->GetSubdirectory(name)) return found;
  return nullptr;
}

FileSys_Directory* DirectoryWin32::CreateSubdirectory(const String& name) {
  if (!CheckNewFileName(name)) return nullptr;
  Activate();
  std::string real;
  if (!DiskNameIndex::ResolveFolder(mLinuxPath, real)) return nullptr;
  const std::string wanted(name.c_str());
  DiskNameIndex::Found found;
  std::string onDisk = wanted;
  if (DiskNameIndex::Resolve(real + wanted, found)) {
    onDisk = found.name; // not a second folder in another case
  } else if (int err = ChangeReach(real)) {
    plat::SetLastErrorFromErrno(err);
    return nullptr;
  } else if (diskops::MakeFolder(real, wanted) != 0) {
    return nullptr;
  }
  const String full = mPath + String(onDisk.c_str()) + "\\";
  if (FileSys_Directory* existing = GetSubdirectory(full)) return existing;
  const bool listed = !FindFirstSubdirectory(String(onDisk.c_str())).empty();
  EndSearch();
  if (!listed) return nullptr;
  DirectoryWin32* child = NewChild(full);
  child->Initialize(full, true, 0);
  child->SetDisabled(IsDisabled(), true, String());
  child->SetFlags(GetFileFlags());
  AddChild(child, false);
  return child;
}

void DirectoryWin32::DeleteContents() {
  FileSysBase* fs = FileSysBase::Get();
  std::string base, real, place;
  std::vector<std::string> below;
  // Named below a well-known folder, and there in fact: a link on the way
  // down leads to a place inside the game's folders.
  const bool allowed =
      fs && !mPath.empty() && mLinuxPath != "/" && fs->FindWellKnownBase(mLinuxPath, base, below) &&
      diskops::WalkFolders(
          base, below, below.size(), false, [fs](const std::string& f) { return fs->IsInGameFolders(f); }, real) &&
      diskops::RealPlace(real, place);
  if (!allowed) {
    Print(0, "FileSystem", "Unable to delete the contents of \"" + mPath + "\": not inside a game folder\n");
    return;
  }
  DestroyChildren();
  EndSearch();
  if (diskops::DeleteContents(place) != 0) LogLastWindowsError();
  DiskNameIndex::ForgetTree(real);
}

// ------------------------------------------------------------------- overlay

String DirectoryWin32::GetOverlayPath() {
  FileSysBase* fs = FileSysBase::Get();
  FileSys_Directory* user = fs ? fs->GetDirectory(FileSysBase::eUserDirectory) : nullptr;
  if (!user || mPath.empty()) return String();
  return user->GetPath() + ".overlay" + mPath;
}

bool DirectoryWin32::OverlayFolder(std::string& realOut, bool create) {
  const String overlay = GetOverlayPath();
  if (overlay.empty()) return false;
  FileSysBase* fs = FileSysBase::Get();
  if (create && !fs->MakeDiskDirectories(overlay)) return false;
  // Below the user folder, as the folders were made; a write there is
  // checked where it lands.
  return FolderBelow(LinuxOf(fs->GetDirectoryPath(FileSysBase::eUserDirectory)), ".overlay" + mLinuxPath, realOut,
                     nullptr);
}

bool DirectoryWin32::Locate(std::string_view n, DiskNameIndex::Found& found, bool* inOverlay, bool entries) {
  // A plain name (the usual case) is one lookup in one folder.
  const bool plain = n.find_first_of("\\/") == std::string_view::npos && n != "." && n != "..";
  // A name from a script or a file never reaches above this folder: what
  // it finds is deleted, copied, moved or changed by the caller.
  if (!StaysInFolder(n)) {
    plat::SetLastErrorFromErrno(ENOENT);
    return false;
  }
  auto find = [&](const std::string& folder, int* err) {
    return plain ? LookupName(folder, n, found, err, entries) : FindBelow(folder, n, found, err, entries);
  };
  std::string overlay;
  if (inOverlay) *inOverlay = false;
  if (mbReadOnlyInstall && OverlayFolder(overlay, false) && find(overlay, nullptr)) {
    if (inOverlay) *inOverlay = true;
    return true;
  }
  int err = 0;
  if (find(mLinuxPath, &err)) return true;
  plat::SetLastErrorFromErrno(err ? err : ENOENT);
  return false;
}

template <class Op>
int DirectoryWin32::WithWriteTarget(const String& fileName, bool inPlace, Op&& op) {
  const std::string wanted(fileName.c_str());
  // Where the write lands must lie inside the game's folders: the folder
  // (a replacement takes the place of a link there), or the file itself
  // for a write in place, which a link leads on.
  auto reach = [&](const std::string& folder, const std::string& name) {
    DiskNameIndex::Found existing;
    if (int err = ChangeReach(folder)) return err;
    return inPlace && DiskNameIndex::LookupEntry(folder, name, existing) ? ChangeReach(existing.Path()) : 0;
  };
  std::string overlay;
  DiskNameIndex::Found found;
  if (mbReadOnlyInstall && OverlayFolder(overlay, false) && DiskNameIndex::LookupEntry(overlay, wanted, found)) {
    if (int err = reach(found.folder, found.name)) return err;
    return op(found.folder, found.name, Target::kOverlayHeld);
  }
  std::string real;
  int err = ENOENT;
  if (!DiskNameIndex::ResolveFolder(mLinuxPath, real, &err)) return err;
  // An existing file keeps its own name, in the folder and in the overlay.
  const std::string name = DiskNameIndex::NameToWrite(real, wanted);
  err = reach(real, name);
  if (!err) err = op(real, name, Target::kFolder);
  if (IsRefusal(err) && mbReadOnlyInstall && OverlayFolder(overlay, true)) {
    err = ChangeReach(overlay);
    if (!err) err = op(overlay, name, Target::kOverlayNew);
  }
  return err;
}

// --------------------------------------------------------------------- files

bool DirectoryWin32::FileExists(const String& name) {
  if (IsDisabled()) return false;
  if (diskpath::HasWildcard(diskpath::LastComponent(View(name)))) return AnyMatch(name);
  DiskNameIndex::Found found;
  return Locate(View(name), found);
}

FileInterface* DirectoryWin32::OpenFile(const String& name, int mode) {
  if (IsDisabled()) return nullptr;
  const std::string_view fileName = diskpath::FileNameView(View(name));
  const bool writing = mode == eFileModeWrite || mode == eFileModeAppend;
  if (writing && !IsPlainFileName(fileName) && !CheckNewFileName(String(fileName.data(), fileName.size())))
    return nullptr;
  String fullName = mPath;
  fullName.append(fileName.data(), fileName.size());
  const uint32_t flags = GetFileFlags();
  auto* file = new FileWin32();
  bool opened = false;
  if (!writing || !mbReadOnlyInstall) {
    DiskNameIndex::Found found;
    bool inOverlay = false;
    // A write in place reaches the file a link as the name leads to; a new
    // file is made in the folder. A link that leads nowhere is no new name:
    // a write through it would make its target, wherever that is.
    int refused = 0;
    if (!writing && fileName.size() != name.size() && Locate(View(name), found, &inOverlay)) {
      // A read opens the file FileExists finds: a name with a folder part
      // names a file of a folder below (a link among them followed).
      opened = file->OpenFound(diskpath::ToEnginePath(found.Path()), found.folder, found.Path(), false, mode, flags);
    } else if (Locate(fileName, found, &inOverlay, writing)) {
      if (writing) refused = ChangeReach(found.Path());
      if (!refused)
        opened = file->OpenFound(inOverlay ? diskpath::ToEnginePath(found.Path()) : fullName, found.folder,
                                 found.Path(), false, mode, flags);
    } else if (writing && !found.folder.empty()) {
      refused = ChangeReach(found.folder);
      if (!refused)
        opened = file->OpenFound(fullName, found.folder, found.folder + std::string(fileName), true, mode, flags);
    }
    if (refused) plat::SetLastErrorFromErrno(refused);
  } else {
    auto open = [&](const std::string& folder, const std::string& real, Target target) {
      DiskNameIndex::Found original;
      if (target == Target::kOverlayNew && mode == eFileModeAppend &&
          DiskNameIndex::Lookup(mLinuxPath, real, original) && !original.isFolder) {
        // Append copies up first; the copy is the user's, so writable.
        if (int e = diskops::CopyFile(original.Path(), folder, real)) return e;
        struct stat st;
        if (stat((folder + real).c_str(), &st) == 0) chmod((folder + real).c_str(), (st.st_mode & 07777) | S_IWUSR);
      }
      const String engineName = target == Target::kFolder ? fullName : diskpath::ToEnginePath(folder + real);
      return file->OpenFound(engineName, folder, folder + real, true, mode, flags) ? 0 : plat::GetLastErrno();
    };
    int err = WithWriteTarget(String(fileName.data(), fileName.size()), true, open);
    opened = err == 0;
    if (!opened) plat::SetLastErrorFromErrno(err);
  }
  if (opened) {
    file->SetOwnerDirectory(this);
    return file;
  }
  FileWin32::LogOpenFailure(fullName);
  CloseFile(file);
  return nullptr;
}

FileInterface* DirectoryWin32::OpenFileBySymbol(Symbol key, int mode) {
  if (IsDisabled()) return nullptr;
  FileNameSymbolRecord record;
  record.mKey = key;
  if (!ResolveSymbol(record) || !record.mpDirectory) return nullptr;
  // The folder that holds the name opens it (a child, when it was found there).
  return record.mpDirectory->OpenFile(record.mName, mode);
}

bool DirectoryWin32::GetFileInfo(const String& name, FileTimes& out) {
  DiskNameIndex::Found found;
  if (!Locate(View(name), found)) return false;
  struct statx sx;
  if (statx(AT_FDCWD, found.Path().c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    plat::SetLastErrorFromErrno(errno);
    return false;
  }
  out.mLastWriteTime = FileTimeFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  out.mCreationTime =
      (sx.stx_mask & STATX_BTIME) ? FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : out.mLastWriteTime;
  return true;
}

template <class Op>
bool DirectoryWin32::Transfer(const char* failure, const String& source, const String& target,
                              FileSys_Directory* targetDirectory, bool move, Op&& op) {
  DirectoryWin32* destination = this;
  if (targetDirectory) {
    destination = dynamic_cast<DirectoryWin32*>(targetDirectory);
    if (!destination) {
      Print(0, "FileSystem", failure + EscapedName(source) + " (Invalid type of target directory)\n");
      return false;
    }
  }
  // An empty target or "." names no file: the transfer fails as the disk
  // fails it, with the failure line.
  const bool nameless = target.empty() || target == ".";
  // A target with a folder part names a file in a folder below the
  // destination, as the disk reads a relative name; one that would leave it
  // stays refused, as every new name that is not a plain one is.
  const std::string_view whole = View(target);
  const size_t cut = whole.find_last_of("/\\");
  const bool below = !nameless && cut != std::string_view::npos && StaysInFolder(whole);
  const String leaf = below ? String(whole.substr(cut + 1).data(), whole.size() - cut - 1) : target;
  if (!nameless && !CheckNewFileName(below ? leaf : target)) return false;
  DiskNameIndex::Found from;
  int err = nameless                     ? (target.empty() ? ENOENT : EISDIR)
            : Locate(View(source), from) ? (from.isFolder && !move ? EISDIR : 0)
                                         : ENOENT;
  // A move also takes the source out of the folder that holds it.
  if (!err && move) err = ChangeReach(from.folder);
  if (!err && below) {
    std::string folder;
    if (FolderBelow(destination->mLinuxPath, diskpath::ToLinuxPath(whole.substr(0, cut)), folder, &err) &&
        !(err = destination->ChangeReach(folder)))
      err = op(from.Path(), folder, DiskNameIndex::NameToWrite(folder, leaf.c_str()));
  } else if (!err) {
    err = destination->WithWriteTarget(target, false, [&](const std::string& folder, const std::string& name, Target) {
      return op(from.Path(), folder, name);
    });
  }
  if (err) {
    plat::SetLastErrorFromErrno(err);
    Print(0, "FileSystem", failure + EscapedName(source) + "\n");
  }
  return !err;
}

bool DirectoryWin32::CopyFile(const String& source, const String& target, FileSys_Directory* targetDirectory) {
  return Transfer("Failed to copy file: ", source, target, targetDirectory, false, diskops::CopyFile);
}

bool DirectoryWin32::MoveFile(const String& source, const String& target, FileSys_Directory* targetDirectory) {
  return Transfer("Failed to move file: ", source, target, targetDirectory, true, diskops::MoveEntry);
}

bool DirectoryWin32::DeleteFile(const String& name) {
  DiskNameIndex::Found found;
  int err = !Locate(View(name), found) ? ENOENT : found.isFolder ? EISDIR : ChangeReach(found.folder);
  if (!err) err = diskops::DeleteFile(found.Path());
  if (!err) return true;
  plat::SetLastErrorFromErrno(err);
  Print(0, "FileSystem", "Unable to delete file: " + mPath + EscapedName(name) + "\n");
  LogLastWindowsError();
  return false;
}

uint32_t DirectoryWin32::GetFileAccess(const String& name) {
  DiskNameIndex::Found found;
  if (!Locate(View(name), found)) return 0;
  const std::string path = found.Path();
  uint32_t bits = 0;
  // Writable only where a write would be let through.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 && !ChangeReach(path)) bits |= 1;
  if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0) bits |= 2;
  return bits;
}

bool DirectoryWin32::SetFileAttributes(const String& name, uint32_t mode) {
  DiskNameIndex::Found found;
  struct stat st;
  if (!Locate(View(name), found) || stat(found.Path().c_str(), &st) != 0) return false;
  // The permissions changed are those of the file a link leads to.
  if (int err = ChangeReach(found.Path())) {
    plat::SetLastErrorFromErrno(err);
    return false;
  }
  // Read-only means no write permission for anyone; writable gives it back
  // to the owner.
  mode_t bits = st.st_mode & 07777;
  bits = (mode & 1) ? (bits | S_IWUSR) : (bits & ~mode_t(0222));
  if (chmod(found.Path().c_str(), bits) != 0) {
    plat::SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool DirectoryWin32::ReplaceFile(const String& name, const void* data, size_t size) {
  if (!CheckNewFileName(name)) return false;
  int err = WithWriteTarget(name, false, [&](const std::string& folder, const std::string& real, Target) {
    return diskops::ReplaceFile(folder, real, data, size);
  });
  if (err) plat::SetLastErrorFromErrno(err); // the reason, for a caller that names it
  return !err;
}

FileInterface* DirectoryWin32::OpenReplacement(const String& name) { return BeginReplacement(name, false); }

FileInterface* DirectoryWin32::OpenRefetchableReplacement(const String& name) { return BeginReplacement(name, true); }

FileInterface* DirectoryWin32::BeginReplacement(const String& name, bool refetchable) {
  if (IsDisabled() || !CheckNewFileName(name)) return nullptr;
  auto* file = new ReplacementFile();
  if (refetchable) file->mReplacement.SetRefetchable();
  int err = WithWriteTarget(name, false, [&](const std::string& folder, const std::string& real, Target) {
    return file->mReplacement.Begin(folder, real);
  });
  if (err) {
    plat::SetLastErrorFromErrno(err);
    delete file;
    return nullptr;
  }
  file->SetName(mPath + name);
  file->SetFlags(GetFileFlags() | eFileOpenWrite);
  file->SetOwnerDirectory(this);
  return file;
}

bool DirectoryWin32::CommitReplacement(FileInterface* replacement) {
  auto* file = dynamic_cast<ReplacementFile*>(replacement);
  if (!file) return false;
  if (file->mbFailed || file->mReplacement.Commit() != 0) {
    file->mbFailed = true;
    return false;
  }
  return true;
}

int DirectoryWin32::RemoveStaleReplacements(const std::vector<std::string>& spared) {
  std::string real;
  if (mLinuxPath.empty() || !DiskNameIndex::ResolveFolder(mLinuxPath, real)) return 0;
  return diskops::RemoveStaleTemporaries(real, spared);
}

// -------------------------------------------------------------- enumerations

bool DirectoryWin32::ListMatching(const String& pattern, std::vector<DiskNameIndex::Entry>& out, String& folderPart) {
  folderPart = diskpath::FolderPart(pattern);
  const String mask = diskpath::FileNamePart(pattern);
  const String folder = (!folderPart.empty() && diskpath::IsSeparator(folderPart[0])) ? folderPart : mPath + folderPart;
  std::string real;
  std::vector<DiskNameIndex::Entry> all;
  bool listed;
  do {
    listed = DiskNameIndex::ResolveFolder(LinuxOf(folder), real) && DiskNameIndex::List(real, all);
  } while (!listed && ShouldRetry());
  if (!listed) return false;
  // A marked folder also lists the files its overlay holds.
  std::string overlay, mine;
  if (mbReadOnlyInstall && DiskNameIndex::ResolveFolder(mLinuxPath, mine) && mine == real &&
      OverlayFolder(overlay, false)) {
    std::vector<DiskNameIndex::Entry> extra;
    if (DiskNameIndex::List(overlay, extra)) {
      for (DiskNameIndex::Entry& e : extra)
        if (!e.isFolder) all.push_back(std::move(e));
      std::stable_sort(all.begin(), all.end(),
                       [](const auto& a, const auto& b) { return diskpath::Fold(a.name) < diskpath::Fold(b.name); });
      all.erase(std::unique(all.begin(), all.end(),
                            [](const auto& a, const auto& b) { return diskpath::EqualsFolded(a.name, b.name); }),
                all.end());
    }
  }
  const std::string_view m(mask.data(), mask.size());
  out.clear();
  for (DiskNameIndex::Entry& e : all)
    if (diskpath::WildcardMatch(e.name, m)) out.push_back(std::move(e));
  return true;
}

bool DirectoryWin32::AnyMatch(const String& name) {
  std::vector<DiskNameIndex::Entry> entries;
  String folderPart;
  return ListMatching(mPath + name, entries, folderPart) && !entries.empty();
}

String DirectoryWin32::StartSearch(const String& pattern, SearchKind kind) {
  std::lock_guard<std::mutex> lock(mSearchLock);
  mbSearching = false;
  mSearchEntries.clear();
  if (IsDisabled() || !ListMatching(pattern, mSearchEntries, mSearchFolder)) return String();
  mSearchNext = 0;
  mbSearching = true;
  return NextMatch(kind);
}

String DirectoryWin32::NextMatch(SearchKind kind) {
  while (mbSearching && mSearchNext < mSearchEntries.size()) {
    const DiskNameIndex::Entry& e = mSearchEntries[mSearchNext++];
    if (kind == SearchKind::kFiles && !e.isFolder) return String(e.name.c_str());
    if (kind == SearchKind::kFolders && e.isFolder && !diskpath::IsHidden(e.name))
      return mSearchFolder + String(e.name.c_str()) + "\\";
  }
  mbSearching = false;
  mSearchEntries.clear();
  return String();
}

String DirectoryWin32::FindFirstFile(const String& mask) {
  return StartSearch(mask.HasPathSeparator() ? mask : mPath + mask, SearchKind::kFiles);
}

String DirectoryWin32::FindNextFile(const String&) {
  std::lock_guard<std::mutex> lock(mSearchLock);
  return IsDisabled() ? String() : NextMatch(SearchKind::kFiles);
}

String DirectoryWin32::FindFirstSubdirectory(const String& mask) {
  return StartSearch(mPath + mask, SearchKind::kFolders);
}

String DirectoryWin32::FindNextSubdirectory(const String&) {
  std::lock_guard<std::mutex> lock(mSearchLock);
  return IsDisabled() ? String() : NextMatch(SearchKind::kFolders);
}

void DirectoryWin32::EndSearch() {
  std::lock_guard<std::mutex> lock(mSearchLock);
  mbSearching = false;
  mSearchEntries.clear();
}

// ------------------------------------------------------------------- symbols

bool DirectoryWin32::ResolveSymbol(FileNameSymbolRecord& record) {
  if (IsDisabled()) return false;
  SymbolCache& cache = Symbols();
  std::lock_guard<std::recursive_mutex> lock(cache.lock);
  auto fill = [&] {
    record.mbFound = cache.found;
    record.mpDirectory = cache.folder;
    record.mName = cache.name;
    return cache.found;
  };
  if (cache.key == record.mKey) return fill();
  cache.key = Symbol();
  cache.found = false;
  cache.folder = nullptr;
  cache.name.clear();
  if (!mbNameMapBuilt) {
    mbNameMapBuilt = true;
    std::string real;
    std::vector<DiskNameIndex::Entry> entries;
    if (DiskNameIndex::ResolveFolder(mLinuxPath, real) && DiskNameIndex::List(real, entries))
      for (const DiskNameIndex::Entry& e : entries)
        if (!e.isFolder && !diskpath::IsHidden(e.name))
          mNameMap.emplace(Symbol(e.name.c_str()).GetCRC(), String(e.name.c_str()));
  }
  auto it = mNameMap.find(record.mKey.GetCRC());
  if (it != mNameMap.end()) {
    cache.key = record.mKey;
    cache.found = true;
    cache.folder = this;
    cache.name = it->second;
    return fill();
  }
  for (size_t i = 0; i < GetChildCount(); ++i)
    if (GetChild(i)->ResolveSymbol(record)) return true;
  return false;
}
