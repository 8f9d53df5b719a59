/*
 * Implements the engine's file system object: a doubly linked search list of top directories, a
 * fixed array of directory slots, and per-thread records that hold each thread's current directory
 * and last error. Name lookups convert the name once, then walk the search list from front to back
 * and stop at the first directory that answers, so the order of the list decides which copy of a
 * name wins. Opening a file records the holding directory on the file and makes it the calling
 * thread's current directory, and closing goes back through that owner. Disk-path helpers only
 * create folders or extract files below the resolved paths of slots 0-4. Checksum helpers read,
 * compute and append an 8-byte trailer.
 */
#include "resource/io/FileSysBase.h"

#include "Platform/LastError/LastError.h"
#include "core/Checksum.h"
#include "core/ConsoleHook.h"
#include "core/Heap.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskFileOps.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"

#include <algorithm>

namespace {

// Set by the constructor. The destructor clears it only if it still names that instance, so
// destroying an older instance never unsets a newer one.
std::atomic<FileSysBase*> gFileSys{nullptr};

void PrintLine(int level, const char* channel, const String& text) { ConsoleHookPrint(level, channel, text.c_str()); }

using diskpath::Converted;

// Assembles four bytes with the least significant first: bytes 01 02 00 00 give 0x0201 (513).
uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The inverse of ReadLE32: byte i takes bits 8*i to 8*i+7, so 513 is written as 01 02 00 00.
void WriteLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Components of a path split at either separator; false when one is "." or "..".
bool SplitComponents(std::string_view path, std::vector<std::string>& out) {
  out.clear();
  size_t i = 0;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !diskpath::IsSeparator(path[j])) ++j;
    std::string_view part = path.substr(i, j - i);
    if (part == "." || part == "..") return false;
    // Empty pieces are dropped, so "/a//b/" yields {"a","b"}. The step i = j + 1 skips the
    // separator, and once j reaches the end of the string the loop ends.
    if (!part.empty()) out.emplace_back(part);
    i = j + 1;
  }
  return true;
}

// Indexed by slot 0 to 4. SetDirectory prints a line only for indices up to eToolDirectory, so
// slot 5 has no entry here.
const char* const kSlotLines[] = {"User directory is: ", "Project directory is: ", "Game Data directory is: ",
                                  "SyncFs Data directory is: ", "Tool directory is: "};

} // namespace

// ---------------------------------------------------------------- thread data

void* FileSysBase::ThreadDataPtr::Create() {
  // Each new record is also registered in mAll under the mutex, so ForEach can reach every
  // thread's record.
  auto* data = new ThreadData();
  std::lock_guard<std::mutex> lock(mMutex);
  mAll.push_back(data);
  return data;
}

void FileSysBase::ThreadDataPtr::Destroy(void* value) {
  // The record is unregistered before it is deleted. A ForEach that holds the same mutex therefore
  // never visits a freed record.
  auto* data = static_cast<ThreadData*>(value);
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mAll.erase(std::remove(mAll.begin(), mAll.end(), data), mAll.end());
  }
  data->mpCurrentDirectory.store(nullptr);
  delete data;
}

FileSysBase::ThreadDataPtr::~ThreadDataPtr() {
  DestroyCurrentValue();
  // Threads still running lose their records with the file system.
  std::lock_guard<std::mutex> lock(mMutex);
  for (ThreadData* data : mAll) delete data;
  mAll.clear();
}

FileSysBase::ThreadData& FileSysBase::GetThreadData() { return *mThreadData.Get(); }

// ------------------------------------------------------------------ lifecycle

FileSysBase::FileSysBase() { gFileSys.store(this); }

FileSysBase::~FileSysBase() {
  // A worker left running would read through a freed file system.
  FreeAsyncRequests();
  FileSysBase* self = this;
  gFileSys.compare_exchange_strong(self, nullptr);
  // Unhooks each directory still on the search list without destroying it. Clearing mbOnSearchList
  // lets AddSearchDirectory accept the directory again later.
  for (FileSys_Directory* d = mpSearchHead; d;) {
    FileSys_Directory* next = d->mpSearchNext;
    d->mpSearchPrev = d->mpSearchNext = nullptr;
    d->mbOnSearchList = false;
    d = next;
  }
}

// Null before any instance is constructed and after the published instance has been destroyed.
FileSysBase* FileSysBase::Get() { return gFileSys.load(std::memory_order_acquire); }

void FileSysBase::Shutdown() {
  // Clears the slots and every thread's current directory and frees queued requests, but leaves
  // the search list linked.
  std::fill(std::begin(mSlots), std::end(mSlots), nullptr);
  mThreadData.ForEach([](ThreadData& data) { data.mpCurrentDirectory.store(nullptr); });
  FreeAsyncRequests();
}

void FileSysBase::ForgetDirectory(FileSys_Directory* directory) {
  ThreadData& mine = GetThreadData();
  // The calling thread is moved before the directory leaves the search list. If the directory is
  // itself the game data slot, the thread is not moved and ends up with null below.
  if (mine.mpCurrentDirectory.load() == directory && mSlots[eGameDataDirectory] != directory)
    SetCurrentDirectoryByIndex(eGameDataDirectory);
  RemoveDirectoryA(directory);
  mThreadData.ForEach([directory](ThreadData& data) {
    // The exchange clears only threads whose current directory is still this one, so a thread that
    // has moved in the meantime keeps its new choice.
    FileSys_Directory* expected = directory;
    data.mpCurrentDirectory.compare_exchange_strong(expected, nullptr);
  });
  for (FileSys_Directory*& slot : mSlots)
    if (slot == directory) slot = nullptr;
}

// -------------------------------------------------------- slots, search list

bool FileSysBase::SetDirectory(int index, FileSys_Directory* directory) {
  // The valid range is 0 to 5, since kDirectorySlots is 6. Slot 5 can be set, but it is never
  // printed, and the well-known-base checks that stop at eToolDirectory skip it.
  if (index < 0 || index >= kDirectorySlots) return false;
  mSlots[index] = directory;
  // Clearing a slot with null prints nothing.
  if (index <= eToolDirectory && directory)
    PrintLine(1, nullptr, String(kSlotLines[index]) + directory->GetPath() + "\n");
  return true;
}

FileSys_Directory* FileSysBase::GetDirectory(int index) const {
  return (index >= 0 && index < kDirectorySlots) ? mSlots[index] : nullptr;
}

String FileSysBase::GetDirectoryPath(int index) const {
  FileSys_Directory* d = GetDirectory(index);
  return d ? d->GetPath() : String();
}

FileSys_Directory* FileSysBase::GetSearchDirectory(int index) const {
  // A negative index gives null. The walk follows links one by one, so an index equal to
  // mSearchCount or larger also gives null.
  FileSys_Directory* directory = index >= 0 ? mpSearchHead : nullptr;
  for (; directory && index > 0; --index) directory = directory->mpSearchNext;
  return directory;
}

void FileSysBase::AddSearchDirectory(FileSys_Directory* directory, bool atFront) {
  // Adding is idempotent: a second add, even at the other end, is ignored and does not move the
  // directory.
  if (!directory || directory->mbOnSearchList) return;
  directory->mbOnSearchList = true;
  if (atFront) {
    directory->mpSearchPrev = nullptr;
    directory->mpSearchNext = mpSearchHead;
    // On an empty list the new node becomes both head and tail.
    if (mpSearchHead) mpSearchHead->mpSearchPrev = directory;
    else mpSearchTail = directory;
    mpSearchHead = directory;
  } else {
    directory->mpSearchNext = nullptr;
    directory->mpSearchPrev = mpSearchTail;
    if (mpSearchTail) mpSearchTail->mpSearchNext = directory;
    else mpSearchHead = directory;
    mpSearchTail = directory;
  }
  // Counts only directories actually linked, matching the decrement in RemoveDirectoryA.
  ++mSearchCount;
}

void FileSysBase::RemoveDirectoryA(FileSys_Directory* directory) {
  // A directory that is not on the list is ignored, so a second removal does nothing.
  if (!directory || !directory->mbOnSearchList) return;
  PrintLine(1, "FileSystem", "FileSysBase::RemoveDirectoryA: Removing -: " + directory->GetPath() + "\n");
  // Unlinks by patching the neighbours and falls back to head or tail at the ends. Removing the
  // only node sets both head and tail to null.
  if (directory->mpSearchPrev) directory->mpSearchPrev->mpSearchNext = directory->mpSearchNext;
  else mpSearchHead = directory->mpSearchNext;
  if (directory->mpSearchNext) directory->mpSearchNext->mpSearchPrev = directory->mpSearchPrev;
  else mpSearchTail = directory->mpSearchPrev;
  directory->mpSearchPrev = directory->mpSearchNext = nullptr;
  directory->mbOnSearchList = false;
  --mSearchCount;
}

FileSys_Directory* FileSysBase::FindDirectory(const String& name) {
  // The name is converted once, and that converted String is what every directory in the walk
  // receives.
  const Converted converted(name);
  const String& n = converted;
  for (FileSys_Directory* d = mpSearchHead; d; d = d->mpSearchNext)
    if (FileSys_Directory* found = d->GetSubdirectory(n)) return found;
  return nullptr;
}

FileSys_Directory* FileSysBase::FindFileDirectory(const String& name) {
  // One index operation scope spans the whole walk of the search list.
  DiskNameIndex::OperationScope operation;
  const Converted converted(name);
  const String& n = converted;
  for (FileSys_Directory* d = mpSearchHead; d; d = d->mpSearchNext)
    if (FileSys_Directory* found = d->FindFileDirectory(n)) return found;
  return nullptr;
}

// An empty name is rejected before any directory is asked.
bool FileSysBase::ExistsFile(const String& name) { return !name.empty() && FindFileDirectory(name); }

bool FileSysBase::ResolveSymbol(FileNameSymbolRecord& record) {
  for (FileSys_Directory* d = mpSearchHead; d; d = d->mpSearchNext)
    if (d->ResolveSymbol(record)) return true;
  return false;
}

void FileSysBase::CollectResourceNames(FileNameSet& names, const String& mask) {
  for (FileSys_Directory* d = mpSearchHead; d; d = d->mpSearchNext) d->CollectFileNames(names, mask);
}

void FileSysBase::CollectResourceNamesByExtension(FileNameSet& names, const String& extension) {
  // Extension "png" becomes the mask "*.png". An empty extension collects nothing rather than
  // everything.
  if (!extension.empty()) CollectResourceNames(names, "*." + extension);
}

void FileSysBase::CollectFilePaths(FilePathMap& paths, const String& mask) {
  for (FileSys_Directory* d = mpSearchHead; d; d = d->mpSearchNext) d->CollectFilePaths(paths, mask);
}

// ---------------------------------------------------------- current directory

bool FileSysBase::SetCurrentDirectory(FileSys_Directory* directory) {
  // The directory must activate. On failure the thread's current directory stays unchanged.
  if (!directory || !directory->Activate()) return false;
  GetThreadData().mpCurrentDirectory.store(directory);
  return true;
}

bool FileSysBase::SetCurrentDirectoryByIndex(int index) { return SetCurrentDirectory(GetDirectory(index)); }

bool FileSysBase::SetCurrentDirectoryByName(const String& name) { return SetCurrentDirectory(FindDirectory(name)); }

// Skips Activate and accepts null.
void FileSysBase::SetCurrentDirectoryUnchecked(FileSys_Directory* directory) {
  GetThreadData().mpCurrentDirectory.store(directory);
}

FileSys_Directory* FileSysBase::GetCurrentDirectory() { return GetThreadData().mpCurrentDirectory.load(); }

String FileSysBase::GetCurrentDirectoryName() {
  FileSys_Directory* d = GetCurrentDirectory();
  return d ? d->GetPath() : String();
}

String FileSysBase::FindFirstFile(const String& mask) {
  // The search runs in whatever directory is current at each call. Changing the current directory
  // between FindFirstFile and FindNextFile (OpenFile does so) continues in a different directory;
  // with no current directory the result is empty.
  FileSys_Directory* d = GetCurrentDirectory();
  return d ? d->FindFirstFile(mask) : String();
}

String FileSysBase::FindNextFile(const String& mask) {
  FileSys_Directory* d = GetCurrentDirectory();
  return d ? d->FindNextFile(mask) : String();
}

String FileSysBase::FindFirstSubdirectory(const String& mask) {
  FileSys_Directory* d = GetCurrentDirectory();
  return d ? d->FindFirstSubdirectory(mask) : String();
}

String FileSysBase::FindNextSubdirectory(const String& mask) {
  FileSys_Directory* d = GetCurrentDirectory();
  return d ? d->FindNextSubdirectory(mask) : String();
}

// ----------------------------------------------------------------------- files

FileInterface* FileSysBase::OpenFile(const String& name, int mode, uint32_t flags) {
  DiskNameIndex::OperationScope operation;
  const Converted converted(name);
  const String& n = converted;
  FileSys_Directory* directory = nullptr;
  // A write goes to the folder named in the path when the search list knows it, otherwise to the
  // game data slot. If neither applies, the thread's existing current directory is used.
  if (mode == eFileModeWrite) {
    if (!SetCurrentDirectoryByName(diskpath::FolderPart(n)) && mSlots[eGameDataDirectory])
      SetCurrentDirectory(mSlots[eGameDataDirectory]);
    directory = GetCurrentDirectory();
  } else if (flags == eFileOpenArchiveOnly) {
    // Only the first holder on the search list is considered. If that holder is not a directory
    // with the extension "kzarch", the open fails and later directories are not tried.
    FileSys_Directory* holder = FindFileDirectory(n);
    if (holder && holder->GetDirectoryName().Extension() == "kzarch") directory = holder;
  } else {
    directory = FindFileDirectory(n);
  }
  if (directory) {
    if (FileInterface* file = directory->OpenFile(n, mode)) {
      // The file remembers its owner so that closing can go back through it, and the directory
      // becomes current for this thread.
      file->SetOwnerDirectory(directory);
      SetCurrentDirectory(directory);
      return file;
    }
  }
  PrintLine(0, nullptr, "Failed to open " + QuotedName(n) + "\n");
  return nullptr;
}

bool FileSysBase::CloseFile(FileInterface* file) { return FileSysCloseFile(file); }

bool FileSysCloseFile(FileInterface* file) {
  // Null gives false. An owned file is handed to its directory; an unowned one is closed and
  // deleted here, and the result of Close is returned.
  if (!file) return false;
  if (FileSys_Directory* owner = file->GetOwnerDirectory()) return owner->CloseFile(file);
  bool closed = file->Close();
  delete file;
  return closed;
}

void FileSysBase::CloseFileAndClear(FileInterface*& file) {
  FileInterface* f = file;
  // The caller's pointer is cleared before the close, so it never names the file while or after
  // CloseFile runs.
  file = nullptr;
  CloseFile(f);
}

FileInterface* FileSysBase::OpenFileBySymbol(Symbol key, int mode) {
  FileNameSymbolRecord record;
  record.mKey = key;
  for (FileSys_Directory* d = mpSearchHead; d; d = d->mpSearchNext) {
    // The first directory that resolves the symbol ends the search, even if the open then fails.
    // record.mpDirectory, not d, becomes the owner and the current directory.
    if (!d->ResolveSymbol(record)) continue;
    FileSys_Directory* holder = record.mpDirectory;
    FileInterface* file = holder ? holder->OpenFileBySymbol(key, mode) : nullptr;
    if (file) {
      file->SetOwnerDirectory(holder);
      SetCurrentDirectory(holder);
    }
    return file;
  }
  return nullptr;
}

FileInterface* FileSysBase::OpenFileByModeString(const char* name, const char* mode) {
  int m = 0;
  // Only the first character matters: "rb" reads, "w+" writes and "a" appends. Null or any other
  // letter returns null without logging.
  if (mode && mode[0] == 'r') m = eFileModeRead;
  else if (mode && mode[0] == 'w') m = eFileModeWrite;
  else if (mode && mode[0] == 'a') m = eFileModeAppend;
  else return nullptr;
  return OpenFile(String(name), m, 1);
}

bool FileSysBase::DeleteFile(const String& name) {
  // FindFileDirectory converts the name itself; the name is converted again for the directory's
  // own call.
  FileSys_Directory* d = FindFileDirectory(name);
  return d && d->DeleteFile(Converted(name));
}

bool FileSysBase::CopyFile(const String& source, const String& target) {
  FileSys_Directory* d = FindFileDirectory(source);
  return d && d->CopyFile(Converted(source), target, nullptr);
}

uint32_t FileSysBase::GetFileAccess(const String& name) {
  FileSys_Directory* d = FindFileDirectory(name);
  return d ? d->GetFileAccess(Converted(name)) : 0;
}

bool FileSysBase::SetFileAttributes(const String& name, uint32_t mode) {
  FileSys_Directory* d = FindFileDirectory(name);
  return d && d->SetFileAttributes(Converted(name), mode);
}

bool FileSysBase::PrefetchFile(const String& name, int32_t priority) {
  FileSys_Directory* d = FindFileDirectory(name);
  return d && d->PrefetchFile(Converted(name), priority);
}

bool FileSysBase::GetFileInfo(const String& name, FileTimes& out) {
  // Only the file-name part is looked up, so for "folder/x.dat" any directory holding "x.dat"
  // matches, whatever the folder.
  const String fileName = diskpath::FileNamePart(name);
  FileSys_Directory* d = FindFileDirectory(fileName);
  return d && d->GetFileInfo(fileName, out);
}

bool FileSysBase::IsQualifiedPath(String& name) {
  if (name.empty()) return false;
  // The checks run in order. A leading '/' is rewritten in place. Then the text before any ';' is
  // tested for a separator, then a drive form such as "C:x" (more than two characters with ':'
  // second). Last, each search directory may qualify the name in place.
  if (name[0] == '/') { // Linux form
    diskpath::ConvertLinuxForm(name);
    return true;
  }
  size_t semicolon = name.find(';');
  String head = semicolon == String::npos ? name : name.substr(0, semicolon);
  if (head.HasPathSeparator()) return true;
  if (name.size() > 2 && name[1] == ':') return true;
  for (FileSys_Directory* d = mpSearchHead; d; d = d->mpSearchNext)
    if (d->QualifyPath(name)) return true;
  return false;
}

const char* FileSysBase::WhyNotInGameFolders(const String& name) {
  std::string_view rest(name.data(), name.size());
  // A relative name only has to pass WhyNotInFolder. An absolute one is checked without its
  // leading separators ("//data/x" as "data/x") and must also lie below a well-known base.
  if (rest.empty() || !diskpath::IsSeparator(rest[0])) return WhyNotInFolder(rest);
  while (!rest.empty() && diskpath::IsSeparator(rest[0])) rest.remove_prefix(1);
  if (const char* why = WhyNotInFolder(rest)) return why;
  std::string base;
  std::vector<std::string> below;
  if (!FindWellKnownBase(std::string(name.data(), name.size()), base, below)) return "is not in a game folder";
  return nullptr;
}

const char* FileSysBase::WhyNotANameInGameFolders(const String& name) {
  if (const char* why = WhyNotAName(name)) return why;
  return WhyNotInGameFolders(name);
}

bool FileSysBase::IsInGameFolders(const std::string& linuxPath) {
  std::string place;
  if (!diskops::RealPlace(linuxPath, place)) return false;
  for (int i = 0; i <= eToolDirectory; ++i) {
    std::string folder, folderPlace;
    // Slots that are empty, or whose folder does not resolve, are skipped. The first slot whose
    // real place contains the path answers true.
    if (mSlots[i] && DiskNameIndex::ResolveFolder(diskpath::ToLinuxPath(mSlots[i]->GetPath().c_str()), folder) &&
        diskops::RealPlace(folder, folderPlace) && diskops::PlaceWithin(place, folderPlace))
      return true;
  }
  return false;
}

const char* FileSysBase::WhyNotChangeFile(const String& name, bool fileItself) {
  // Only disk directories are checked. A name held by another kind of directory, or by none, gives
  // null.
  auto* disk = dynamic_cast<DirectoryWin32*>(FindFileDirectory(name));
  return disk ? disk->WhyNotChange(Converted(name), fileItself) : nullptr;
}

const char* FileSysBase::WhyNotCopyFile(const String& source, const String& target) {
  auto* disk = dynamic_cast<DirectoryWin32*>(FindFileDirectory(source));
  return disk ? disk->WhyNotTransferTo(target) : nullptr;
}

const char* FileSysBase::WhyNotNewFile(const String& name) {
  std::string folder = diskpath::ToLinuxPath(std::string_view(name.data(), name.size()));
  // Names that are not absolute after conversion give null.
  if (folder.empty() || folder[0] != '/') return nullptr;
  // Keeps the folder part with its trailing '/': "/g/a/b/f.txt" becomes "/g/a/b/".
  folder.resize(folder.rfind('/') + 1);
  // What is made goes below the deepest of the name's folders that is there.
  std::string real;
  while (!DiskNameIndex::ResolveFolder(folder, real)) {
    if (folder == "/") return nullptr;
    // Climbs one folder per pass, "/g/a/b/" then "/g/a/" then "/g/" then "/". Reaching an
    // unresolved "/" gives null.
    folder.resize(folder.rfind('/', folder.size() - 2) + 1);
  }
  return IsInGameFolders(real) ? nullptr : kOutsideThroughALink;
}

FileSys_Directory* FileSysBase::CreateDirectory(const String& path) {
  const Converted converted(path);
  const String& p = converted;
  // Returns an existing directory of that name as it is.
  if (FileSys_Directory* existing = FindDirectory(p)) return existing;
  std::vector<String> missing;
  String work = p;
  FileSys_Directory* ancestor = nullptr;
  // Each pass drops the last character, records the last name part and moves to its folder, until
  // the search list knows a folder or the text is one character long.
  while (work.size() > 1) {
    work.pop_back();
    missing.push_back(diskpath::FileNamePart(work));
    work = diskpath::FolderPart(work);
    if ((ancestor = FindDirectory(work))) break;
  }
  FileSys_Directory* current = ancestor;
  // Recorded names are created from the outermost inward. With no known ancestor, or when any
  // creation fails, the result is null.
  for (auto it = missing.rbegin(); current && it != missing.rend(); ++it) current = current->CreateSubdirectory(*it);
  return current;
}

bool FileSysBase::CreateEmptyFile(const String& path) {
  const Converted converted(path);
  const String& p = converted;
  FileSys_Directory* d = CreateDirectory(diskpath::FolderPart(p));
  if (!d) return false;
  // The probe's search is ended before OpenFile. An existing file gives false rather than being
  // truncated by the write open.
  const bool exists = !d->FindFirstFile(diskpath::FileNamePart(p)).empty();
  d->EndSearch();
  if (exists) return false;
  FileInterface* file = OpenFile(p, eFileModeWrite, 1);
  if (!file) return false;
  CloseFile(file);
  return true;
}

// -------------------------------------------------------- disk-path utilities

bool FileSysBase::FindWellKnownBase(const std::string& path, std::string& realBase, std::vector<std::string>& below) {
  std::vector<std::string> parts;
  // Rejects paths that contain "." or "..", and paths that do not start with a separator.
  if (!SplitComponents(path, parts) || path.empty() || !diskpath::IsSeparator(path[0])) return false;
  std::string wanted = diskpath::ToLinuxPath(path);
  // The trailing '/' added here lets a base match the folder itself, with below left empty.
  if (wanted.back() != '/') wanted += '/';
  for (int i = 0; i <= eToolDirectory; ++i) {
    if (!mSlots[i]) continue;
    std::string base;
    if (!DiskNameIndex::ResolveFolder(diskpath::ToLinuxPath(mSlots[i]->GetPath().c_str()), base)) continue;
    // A case-folded prefix compare; the first slot in index order that matches wins.
    if (wanted.size() < base.size() || !diskpath::EqualsFolded(std::string_view(wanted).substr(0, base.size()), base))
      continue;
    realBase = base;
    // For wanted "/g/data/a/b/" and base "/g/data/", below becomes {"a","b"}.
    SplitComponents(std::string_view(wanted).substr(base.size()), below);
    return true;
  }
  return false;
}

bool FileSysBase::MakeDiskDirectories(const String& path) {
  const std::string raw(path.c_str());
  std::string folder;
  // A folder that is there needs nothing, wherever it is.
  if (DiskNameIndex::ResolveFolder(diskpath::ToLinuxPath(raw), folder)) return true;
  std::string base;
  std::vector<std::string> below;
  // For "/g/data/a/b/" both a and b are made. For "/g/data/a/b" only a is made, because b is taken
  // as a file name (below.size() - 1).
  const bool wholePath = !raw.empty() && diskpath::IsSeparator(raw.back());
  if (FindWellKnownBase(raw, base, below) && !below.empty() &&
      diskops::WalkFolders(
          base, below, wholePath ? below.size() : below.size() - 1, true,
          [this](const std::string& f) { return IsInGameFolders(f); }, folder))
    return true;
  PrintLine(0, "FileSystem", "Unable to create the folders of " + QuotedName(path) + "\n");
  return false;
}

bool FileSysBase::ExtractArchiveFile(const String& name, const String& diskPath) {
  if (!ExistsFile(name)) return false;
  FileInterface* file = OpenFile(name, eFileModeRead, eFileOpenArchiveOnly);
  if (!file) return false;
  // The size comes from seeking to the end, and Seek(0, 0) then rewinds. An empty file fails.
  const int32_t size = file->Seek(0, 2);
  file->Seek(0, 0);
  if (size < 1) {
    CloseFile(file);
    return false;
  }
  // One extra byte holds a terminating zero after the data.
  char* bytes = static_cast<char*>(Heap::Alloc(size_t(size) + 1));
  bool ok = bytes && file->Read(bytes, size) == size;
  if (ok) {
    bytes[size] = 0;
    std::string base, folder;
    std::vector<std::string> below;
    const std::string raw(diskPath.c_str());
    // diskPath must end in a file name. Its parent folders are made the same way as in
    // MakeDiskDirectories.
    ok = FindWellKnownBase(raw, base, below) && !below.empty() && !diskpath::IsSeparator(raw.back()) &&
         diskops::WalkFolders(
             base, below, below.size() - 1, true, [this](const std::string& f) { return IsInGameFolders(f); }, folder);
    if (ok) {
      DiskNameIndex::Found existing;
      const bool found = DiskNameIndex::LookupEntry(folder, below.back(), existing);
      // An existing entry is replaced under the name the index stores for it. An existing folder
      // of that name blocks the write. ReplaceFile signals success with 0.
      ok = !(found && existing.isFolder) &&
           diskops::ReplaceFile(folder, found ? existing.name : below.back(), bytes, size_t(size)) == 0;
    }
    if (!ok) PrintLine(0, "FileSystem", "Unable to extract " + QuotedName(name) + " to " + QuotedName(diskPath) + "\n");
  }
  Heap::Free(bytes);
  CloseFile(file);
  return ok;
}

// --------------------------------------------------------------- checksums

bool FileSysBase::ReadChecksumTrailer(const String& name, uint32_t& value) {
  FileSys_Directory* d = FindFileDirectory(name);
  FileInterface* file = d ? d->OpenFile(Converted(name), eFileModeRead) : nullptr;
  if (!file) return false;
  bool found = false;
  const int32_t size = file->GetSize();
  uint8_t trailer[8];
  // For a 100-byte file this seeks to 92 and reads 8 bytes. Files under 8 bytes have no trailer,
  // and value is left untouched whenever the result is false.
  if (size >= 8 && file->Seek(size - 8, 0) == size - 8 && file->Read(trailer, 8) == 8 &&
      ReadLE32(trailer) == kChecksumMagic) {
    value = ReadLE32(trailer + 4);
    found = true;
  }
  d->CloseFile(file);
  return found;
}

bool FileSysBase::HasChecksumTrailer(const String& name) {
  uint32_t ignored;
  return ReadChecksumTrailer(name, ignored);
}

bool FileSysBase::ComputeFileChecksum(const String& name, uint32_t& checksum, bool stamp) {
  const Converted converted(name);
  const String& n = converted;
  uint32_t stored;
  // The trailer is read first so the body leaves it out: a 108-byte stamped file has a 100-byte
  // body, and stamping replaces the old trailer rather than adding a second.
  const bool trailer = ReadChecksumTrailer(n, stored);
  FileSys_Directory* d = FindFileDirectory(n);
  FileInterface* file = d ? d->OpenFile(n, eFileModeRead) : nullptr;
  if (!file) return false;
  const int32_t body = file->GetSize() - (trailer ? 8 : 0);
  // The 8 extra bytes leave room to append the new trailer in place.
  uint8_t* bytes = body >= 0 ? static_cast<uint8_t*>(Heap::Alloc(size_t(body) + 8)) : nullptr;
  bool ok = bytes && file->Seek(0, 0) == 0 && file->Read(bytes, body) == body;
  d->CloseFile(file);
  if (ok) {
    // The CRC starts from 0 over the body alone.
    checksum = Crc32Update(0, bytes, size_t(body));
    if (stamp) {
      WriteLE32(bytes + body, kChecksumMagic);
      WriteLE32(bytes + body + 4, checksum);
      auto* folder = dynamic_cast<DirectoryWin32*>(d);
      // Stamping only works through a disk directory. It rewrites the whole file under its
      // file-name part; any other kind of directory gives false.
      ok = folder && folder->ReplaceFile(diskpath::FileNamePart(n), bytes, size_t(body) + 8);
    }
  }
  Heap::Free(bytes);
  return ok;
}

bool FileSysBase::StampFileChecksum(const String& name) {
  uint32_t checksum;
  return ComputeFileChecksum(name, checksum, true);
}

bool FileSysBase::VerifyFileChecksum(const String& name) {
  uint32_t stored, computed;
  // Requires a trailer. A match means the body is unchanged since it was stamped.
  return ReadChecksumTrailer(name, stored) && ComputeFileChecksum(name, computed, false) && stored == computed;
}

// ---------------------------------------------------------------- last error

void FileSysBase::SetLastFileError(int32_t context) {
  ThreadData& data = GetThreadData();
  // Stored in the calling thread's record, so threads never overwrite each other's error or
  // context.
  data.mLastError = static_cast<int32_t>(plat::GetLastError());
  data.mErrorContext = context;
}

int32_t FileSysBase::GetLastFileError(int32_t& context) {
  ThreadData& data = GetThreadData();
  context = data.mErrorContext;
  return data.mLastError;
}

bool FileSysBase::LastErrorIsMediaError() {
  // Checks the calling thread's last recorded error against a fixed list of codes. The initial
  // value 0 gives false.
  switch (GetThreadData().mLastError) {
    case 3:
    case 6:
    case 20:
    case 21:
    case 30:
    case 34:
    case 110: return true;
    default: return false;
  }
}
