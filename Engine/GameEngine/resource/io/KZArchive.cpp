/*
 * Implements the archive as a directory. Each archive joins a process-wide list when built and
 * leaves it when destroyed, and Open finds the archive file, may copy it into memory, and reads
 * its header. Lookups, enumeration and the Collect methods search this archive's file table first,
 * then go up the parent chain. SetParent and LinkToGlobalParent refuse any link that would make
 * that chain loop back on itself. The list lock is held wherever the list or a parent link
 * changes, and each archive's own lock guards its tables, data file and search cursor.
 */
#include "resource/io/KZArchive.h"

#include "core/ConsolePrint.h"
#include "core/Heap.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/JobManager.h"
#include "resource/io/SymbolCodeTable.h"

#include <algorithm>

namespace {

// Every live archive, oldest first.
LinkedList<KZArchive, 0>& ArchiveList() {
  // A function-local static is built on its first call, so an archive constructed during static
  // initialisation still finds the list.
  static LinkedList<KZArchive, 0> sList;
  return sList;
}
CriticalSection& ArchiveListLock() {
  static CriticalSection sLock{4000};
  return sLock;
}

// A copy of an archive file in one heap block, freed with the file.
class ArchiveMemoryCopy final : public FileInterface_MemBuffer {
public:
  explicit ArchiveMemoryCopy(uint8_t* block) : mpBlock(block) {}
  // The memory file is given this block as its buffer, and the block lives exactly as long as that
  // file.
  ~ArchiveMemoryCopy() override { Heap::Free(mpBlock); }

private:
  uint8_t* mpBlock;
};

} // namespace

// ------------------------------------------------------------------ lifecycle

KZArchive::KZArchive() {
  CriticalSectionLock lock(&ArchiveListLock());
  ArchiveList().PushBack(this);
}

// The archive's own lock is released before the list lock is taken, so this destructor never holds
// both at once.
KZArchive::~KZArchive() {
  {
    CriticalSectionLock lock(&mLock);
    CloseAccessLog();
    ResetHeader();
    CloseDataFile();
    for (char* name : mOwnedNames) Heap::Free(name);
    mOwnedNames.clear();
    delete mpJobSet;
    mpJobSet = nullptr;
    // Open files keep their pointer to this archive. Nulling it makes them report size 0 instead
    // of reading through a destroyed archive.
    for (KZArchive_File* file : mOpenFiles) file->mpArchive = nullptr;
    mOpenFiles.clear();
  }
  CriticalSectionLock lock(&ArchiveListLock());
  ArchiveList().Remove(this);
  // Archives that took this one as their parent (a global one deleted
  // before ShutdownAll) no longer reach it.
  for (KZArchive* a = ArchiveList().GetHead(); a; a = LinkedList<KZArchive, 0>::Next(a)) {
    if (a->mpParent == this) a->mpParent = nullptr;
    if (a->mpSearchArchive == this) a->mpSearchArchive = nullptr;
  }
  // The staging buffer is shared by every archive, so it is freed only when the last one goes.
  if (ArchiveList().GetCount() == 0) FreeStagingBuffer();
}

KZArchive* KZArchive::GetFirstArchive() {
  CriticalSectionLock lock(&ArchiveListLock());
  return ArchiveList().GetHead();
}

int32_t KZArchive::GetArchiveCount() {
  CriticalSectionLock lock(&ArchiveListLock());
  return ArchiveList().GetCount();
}

// Gives the same defaults as the member initialisers, so an archive whose header failed looks like
// one that never read a header.
void KZArchive::ResetHeader() {
  mFiles.clear();
  mFolders.clear();
  mpSearchArchive = nullptr;
  Heap::Free(mpNamePool);
  mpNamePool = nullptr;
  delete mpSymbolTable;
  mpSymbolTable = nullptr;
  FreeCache();
  mChunkSizes.Clear();
  mbEncrypted = false;
  mDataOffset = 0;
  mDataSize = 0;
  mVersion = 9;
  mReservedWord = 2;
  mCompression = 1;
  mReservedWords4[0] = mReservedWords4[1] = 0;
  mbStreamOptionAOff = mbStreamOptionBOff = false;
  mChunkSizeKB = 64;
  mPosition = 0;
}

// ---------------------------------------------------------------- opening

FileInterface* KZArchive::OpenContainerFile(const String& path, int mode) {
  FileSysBase* fileSys = FileSysBase::Get();
  if (!fileSys) return nullptr;
  FileSys_Directory* directory = fileSys->FindDirectory(path.DirectoryPart());
  FileInterface* file = directory ? directory->OpenFile(path.FileName(), mode) : nullptr;
  if (file) file->SetOwnerDirectory(directory);
  return file;
}

// By full path when the name has a folder part: two folders may hold
// archives of the same name, and each must read its own. The folder is
// asked as the search list asks it, so a file it lacks is never opened,
// and a failure gives the file system's own line.
FileInterface* KZArchive::OpenDataFile() {
  FileSysBase* fileSys = FileSysBase::Get();
  if (!fileSys) return nullptr;
  if (!mPath.HasPathSeparator()) return fileSys->OpenFile(mPath, eFileModeRead, GetFileFlags());
  const String name = mPath.FileName();
  FileSys_Directory* directory = fileSys->FindDirectory(mPath.DirectoryPart());
  FileInterface* file = directory && directory->FileExists(name) ? directory->OpenFile(name, eFileModeRead) : nullptr;
  if (!file) {
    ConsolePrint(0, "Failed to open " + QuotedName(name) + "\n");
    return nullptr;
  }
  file->SetOwnerDirectory(directory);
  return file;
}

void KZArchive::CloseDataFile() {
  FileInterface* file = mpDataFile;
  mpDataFile = nullptr;
  if (file) FileSysCloseFile(file);
}

void KZArchive::Open(const String& path) {
  CriticalSectionLock lock(&mLock);
  SetPath(path);
  ResetHeader();
  CloseDataFile();

  FileInterface* file = nullptr;
  // Each failed open may be retried while ShouldRetry agrees. With kOpenRetries at 3, attempts 0
  // to 2 retry and attempt 3 gives up, which is four opens in all.
  for (int attempt = 0; !(file = OpenDataFile()); ++attempt) {
    if (attempt < kOpenRetries && ShouldRetry()) continue;
    ConsolePrint(0, "Failed to open archive: " + QuotedName(mPath) + ".\n");
    return;
  }

  const String fileName = mPath.FileName();
  if (fileName.Contains("MEM")) {
    ConsolePrint(0, "Copying " + QuotedName(fileName) + " to memory.\n");
    const int32_t size = std::max(file->GetSize(), 0);
    // Asks for one byte more than the file size, so an empty file still requests a block. When the
    // allocation fails, the archive reads from disk instead.
    auto* block = static_cast<uint8_t*>(Heap::Alloc(size_t(size) + 1));
    if (block) {
      file->Seek(0, 0);
      const int32_t got = std::max(file->Read(block, size), 0);
      auto* copy = new ArchiveMemoryCopy(block);
      copy->SetName(file->GetName());
      // Only the bytes actually read become the buffer, so a short read gives a shorter memory
      // file.
      copy->SetBuffer(block, got, 0, false);
      FileSysCloseFile(file);
      file = copy;
    }
  }
  mpDataFile = file;
  if (!ReadHeader(file)) CloseDataFile();
}

void KZArchive::ReopenSources() {
  CriticalSectionLock lock(&mLock);
  // A memory copy holds all its bytes and has nothing to reopen.
  if (!mpDataFile || mpDataFile->IsMemoryFile()) return;
  CloseDataFile();
  mpDataFile = OpenDataFile();
}

void KZArchive::LinkToGlobalParent() {
  ConsolePrint(2, "Looking for globals for " + mPath + "\n");
  const String fileName = mPath.FileName();
  CriticalSectionLock lock(&ArchiveListLock());
  for (KZArchive* g = ArchiveList().GetHead(); g; g = LinkedList<KZArchive, 0>::Next(g)) {
    if (!g->mbGlobal || g == this) continue;
    const String name = g->mPath.FileName();
    // The part of the global archive's name after its first six characters is matched. For
    // example, "globalfr.kzarch" gives "fr.kzarch", which "ui_fr.kzarch" contains, so that global
    // becomes this archive's parent.
    const String suffix = name.size() > 6 ? name.substr(6) : String();
    ConsolePrint(0, "Checking global archive with suffix " + suffix + "...\n");
    // The IsInChainOf test refuses a global that already has this archive among its parents, since
    // lookups would then loop.
    if (fileName.Contains(suffix) && !IsInChainOf(g)) {
      ConsolePrint(0, "Match! Setting as parent...\n");
      mpParent = g;
      return;
    }
  }
}

bool KZArchive::IsInChainOf(const KZArchive* candidate) const {
  for (const KZArchive* a = candidate; a; a = a->mpParent)
    if (a == this) return true;
  return false;
}

bool KZArchive::SetParent(KZArchive* parent) {
  CriticalSectionLock lock(&ArchiveListLock());
  // Suppose A's parent is B. Then B->SetParent(A) walks A, then B, finds B and is refused.
  if (parent && IsInChainOf(parent)) {
    ConsolePrint(0, "Archive " + QuotedName(mPath) + " cannot take " + QuotedName(parent->mPath) +
                        " as its parent: it is one of its parents\n");
    return false;
  }
  mpParent = parent;
  return true;
}

// -------------------------------------------------------------- lookups

bool KZArchive::HoldsName(const char* lowerName) const {
  return mFiles.find(FileInfo{lowerName, 0, 0}) != mFiles.end();
}

const KZArchive::FileInfo* KZArchive::FindNearest(const String& lowerName) {
  auto [first, last] = mFiles.equal_range(FileInfo{lowerName.c_str(), 0, 0});
  if (first == last) return nullptr;
  // A chunked archive (compression 2) tracks its own data position; the others ask the data file
  // where it stands.
  const int64_t current = mCompression == 2 ? mPosition : (mpDataFile ? mpDataFile->GetPosition() : 0);
  const int64_t p = current - mDataOffset;
  auto distance = [p](const FileInfo& f) { return std::abs(int64_t(f.mOffset) - p); };
  const FileInfo* best = &*first;
  int64_t bestDistance = distance(*first);
  // The comparison is strict, so at equal distance the earlier entry stays. A distance of 0 ends
  // the scan early. For example, with entries at 100 and 5000 and p at 4800, the distances are
  // 4700 and 200, so the second entry is chosen.
  for (auto it = std::next(first); it != last && bestDistance != 0; ++it) {
    const int64_t d = distance(*it);
    if (d < bestDistance) {
      best = &*it;
      bestDistance = d;
    }
  }
  return best;
}

FileInterface* KZArchive::OpenFile(const String& name, int mode) {
  if (IsDisabled()) return nullptr;
  CriticalSectionLock lock(&mLock);
  if (mode == eFileModeWrite) return nullptr;
  const FileInfo* entry = FindNearest(String(name).ToLower());
  // A name this archive lacks goes to the parent while this archive's lock is still held.
  if (!entry) return mpParent ? mpParent->OpenFile(name, mode) : nullptr;
  auto* file = new KZArchive_File();
  file->Open(name, mode, GetFileFlags());
  // The window starts at the absolute position mDataOffset plus the entry's offset, so the file's
  // reads go through this archive's data space.
  file->SetLocation(this, mDataOffset + entry->mOffset, entry->mSize);
  if (mpAccessLog) {
    const String line = name + "\n";
    mpAccessLog->Write(line.c_str(), static_cast<int32_t>(line.size()));
  }
  return file;
}

bool KZArchive::PrefetchFile(const String& name, int32_t priority) {
  if (IsDisabled()) return false;
  CriticalSectionLock lock(&mLock);
  const FileInfo* entry = FindNearest(String(name).ToLower());
  if (!entry) return mpParent && mpParent->PrefetchFile(name, priority);
  return PrefetchData(mDataOffset + entry->mOffset, static_cast<int32_t>(entry->mSize), priority);
}

// The lookups below read each archive's tables under that archive's lock:
// a rewrite may be swapping them on another thread.
FileSys_Directory* KZArchive::FindFileDirectory(const String& name) {
  if (IsDisabled()) return nullptr;
  const String lower = String(name).ToLower();
  bool held = false;
  // Each archive in the chain is locked only while its own table is checked, so at most one of
  // these locks is held at a time.
  for (KZArchive* a = this; a && !held; a = a->mpParent) {
    CriticalSectionLock lock(&a->mLock);
    held = a->HoldsName(lower.c_str());
  }
  if (!held) return nullptr;
  CriticalSectionLock lock(&mLock);
  // The answer is this archive even when a parent holds the name, so the open then starts here and
  // falls through as OpenFile does.
  return !mpDataFile || mpDataFile->ReservedTest30() ? this : nullptr;
}

FileSys_Directory* KZArchive::GetSubdirectory(const String& path) {
  if (IsDisabled()) return nullptr;
  const String lower = String(path).ToLower();
  for (KZArchive* a = this; a; a = a->mpParent) {
    CriticalSectionLock lock(&a->mLock);
    // A path naming an archive of the chain (its path plus a backslash) returns that archive. A
    // folder listed in any table returns this one.
    if (lower == String(a->mPath).ToLower() + "\\") return a;
    if (a->mFolders.count(lower)) return this;
  }
  return nullptr;
}

bool KZArchive::QualifyPath(String& name) {
  if (IsDisabled()) return false;
  const String pattern = String(name).ToLower();
  {
    CriticalSectionLock lock(&mLock);
    // The table is sorted by strcmp, so the first match in byte order wins. This lock is released
    // before the parent is asked.
    for (const FileInfo& f : mFiles)
      if (pattern.WildcardMatches(f.mpName)) {
        name = f.mpName;
        return true;
      }
  }
  return mpParent && mpParent->QualifyPath(name);
}

bool KZArchive::FileExists(const String&) {
  CriticalSectionLock lock(&mLock);
  return false;
}

bool KZArchive::GetFileInfo(const String&, FileTimes& out) {
  out = FileTimes();
  return true;
}

bool KZArchive::DeleteFile(const String& name) {
  CriticalSectionLock lock(&mLock);
  return RemoveFile(name);
}

uint32_t KZArchive::GetFileAccess(const String&) {
  CriticalSectionLock lock(&mLock);
  return 2;
}

bool KZArchive::SetFileAttributes(const String&, uint32_t) {
  CriticalSectionLock lock(&mLock);
  return false;
}

void KZArchive::AddChild(FileSys_Directory* child, bool) {
  // Ownership of the child came with the call, so a refused child is destroyed here. The exception
  // is this archive itself.
  if (child != this) delete child;
}

void KZArchive::AddChildSorted(FileSys_Directory* child) {
  if (child != this) delete child;
}

// ----------------------------------------------------------- enumeration

String KZArchive::FindFirstFile(const String& mask) {
  if (IsDisabled()) return String();
  CriticalSectionLock lock(&mLock);
  // The cursor is one per archive, so only one enumeration at a time can run through it.
  mpSearchArchive = this;
  mSearchAt = mFiles.begin();
  return FindNextFile(mask);
}

String KZArchive::FindNextFile(const String& mask) {
  if (IsDisabled()) return String();
  CriticalSectionLock lock(&mLock);
  const String pattern = String(mask).ToLower();
  while (mpSearchArchive) {
    // When the current table is used up, the cursor moves to the first entry of the parent's
    // table. The walk ends at the last archive of the chain.
    if (mSearchAt == mpSearchArchive->mFiles.end()) {
      if (!mpSearchArchive->mpParent) return String();
      mpSearchArchive = mpSearchArchive->mpParent;
      mSearchAt = mpSearchArchive->mFiles.begin();
      continue;
    }
    const String name = String(mSearchAt->mpName).ToLower();
    ++mSearchAt;
    // Both the pattern and the name are lower-cased before matching, and the name is returned
    // lower-cased.
    if (pattern.WildcardMatches(name)) return name;
  }
  return String();
}

void KZArchive::EndSearch() {
  CriticalSectionLock lock(&mLock);
  mpSearchArchive = this;
  mSearchAt = mFiles.end();
}

void KZArchive::CollectFileNames(FileNameSet& names, const String& mask) {
  CriticalSectionLock lock(&mLock);
  for (const FileInfo& f : mFiles)
    if (mask.WildcardMatches(f.mpName)) names.insert(String(f.mpName));
  if (mpParent) mpParent->CollectFileNames(names, mask);
}

void KZArchive::CollectFilePaths(FilePathMap& paths, const String& mask) {
  CriticalSectionLock lock(&mLock);
  const String path = GetPath();
  for (const FileInfo& f : mFiles)
    if (mask.WildcardMatches(f.mpName)) paths.emplace(String(f.mpName), path + f.mpName);
  if (mpParent) mpParent->CollectFilePaths(paths, mask);
}

// -------------------------------------------------------- global archives

void KZArchive::ShutdownAll() {
  std::vector<KZArchive*> globals;
  {
    CriticalSectionLock lock(&ArchiveListLock());
    for (KZArchive* a = ArchiveList().GetHead(); a; a = LinkedList<KZArchive, 0>::Next(a)) {
      // Every parent link is cleared first, so no archive that survives still points at a global
      // about to be deleted.
      a->mpParent = nullptr;
      if (a->mbGlobal) globals.push_back(a);
    }
  }
  // The globals are deleted after the list lock is released, because each destructor takes that
  // lock itself.
  for (KZArchive* g : globals) delete g;
}

void KZArchive::CloseUserArchiveFiles() {
  CriticalSectionLock lock(&ArchiveListLock());
  for (KZArchive* a = ArchiveList().GetHead(); a; a = LinkedList<KZArchive, 0>::Next(a))
    if (a->mPath.ContainsNoCase("user.kzarch") && a->mpDataFile && !a->mpDataFile->IsMemoryFile())
      a->mpDataFile->Close();
}

namespace {
FileSys_Directory* MountArchive(const String& fullPath, uint32_t flags) {
  auto* archive = new KZArchive();
  archive->SetFlags(flags);
  archive->Open(fullPath);
  // The archive is returned even when Open failed, so the folder mounts an empty directory.
  return archive;
}
} // namespace

void KZArchive::RegisterMountFactory() {
  // The current factory is copied and only its archive member is replaced, so the other members
  // stay as they were.
  DirectoryMountFactory factory = FileSys_Directory::GetMountFactory();
  factory.mountArchive = &MountArchive;
  FileSys_Directory::SetMountFactory(factory);
}
