#include "resource/io/DirectoryZip.h"

#include "core/ConsoleHook.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileWin32.h"

#include <climits>
#include <unzip.h>
#include <vector>

// minizip allocates its own state and buffers with malloc; the Debian
// library offers no allocation hook, so those bytes stay outside the engine
// heap's running total (a few KiB per open handle, 16 KiB per open entry).

namespace {

// minizip reads the zip through these, over an engine file object. The
// opaque pointer is the directory, for the media flags of the files.
voidpf ZipFileOpen(voidpf opaque, const void* name, int mode) {
  if (!(mode & ZLIB_FILEFUNC_MODE_READ)) return nullptr; // zip folders are read-only
  auto* directory = static_cast<DirectoryZip*>(opaque);
  auto* file = new FileWin32();
  if (!file->Open(String(static_cast<const char*>(name)), eFileModeRead, directory->GetFileFlags())) {
    delete file;
    return nullptr;
  }
  return file;
}

uLong ZipFileRead(voidpf, voidpf stream, void* buffer, uLong n) {
  const int32_t r = static_cast<FileInterface*>(stream)->Read(buffer, int32_t(n > INT32_MAX ? INT32_MAX : n));
  return r < 0 ? 0 : uLong(r);
}

uLong ZipFileWrite(voidpf, voidpf stream, const void* buffer, uLong n) {
  const int32_t r = static_cast<FileInterface*>(stream)->Write(buffer, int32_t(n > INT32_MAX ? INT32_MAX : n));
  return r < 0 ? 0 : uLong(r);
}

ZPOS64_T ZipFileTell(voidpf, voidpf stream) {
  const int32_t position = static_cast<FileInterface*>(stream)->GetPosition();
  return position < 0 ? ZPOS64_T(-1) : ZPOS64_T(position);
}

// minizip's origins (set, current, end) are the file interface's; it only
// seeks from the end by 0. A position past 32 bits, or a seek that does not
// land, fails, so minizip stops instead of reading from the wrong place.
long ZipFileSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  if (offset > ZPOS64_T(INT32_MAX) || origin < 0 || origin > 2) return -1;
  auto* file = static_cast<FileInterface*>(stream);
  const int32_t position = file->Seek(int32_t(offset), origin);
  if (position < 0 || (origin == ZLIB_FILEFUNC_SEEK_SET && position != int32_t(offset))) return -1;
  return 0;
}

int ZipFileClose(voidpf, voidpf stream) { return FileSysCloseFile(static_cast<FileInterface*>(stream)) ? 0 : -1; }

int ZipFileError(voidpf, voidpf) { return 0; }

} // namespace

// ---------------------------------------------------------------- directory

DirectoryZip::~DirectoryZip() { CloseAll(); }

FileSys_Directory* DirectoryZip::Mount(const String& zipPath, uint32_t flags) {
  auto* zip = new DirectoryZip();
  zip->SetFlags(flags);
  zip->Open(zipPath);
  return zip;
}

void DirectoryZip::RegisterMountMaker() {
  DirectoryMountFactory factory = GetMountFactory();
  factory.mountZip = &DirectoryZip::Mount;
  SetMountFactory(factory);
}

DirectoryZip::ZipHandle DirectoryZip::OpenHandle() {
  zlib_filefunc64_def functions = {};
  functions.zopen64_file = &ZipFileOpen;
  functions.zread_file = &ZipFileRead;
  functions.zwrite_file = &ZipFileWrite;
  functions.ztell64_file = &ZipFileTell;
  functions.zseek64_file = &ZipFileSeek;
  functions.zclose_file = &ZipFileClose;
  functions.zerror_file = &ZipFileError;
  functions.opaque = this;
  return unzOpen2_64(mZipPath.c_str(), &functions);
}

void DirectoryZip::CloseAll() {
  std::set<FileZip*> open;
  {
    std::lock_guard<std::mutex> lock(mLock);
    open.swap(mOpenFiles);
  }
  // Files still open lose their entry and read nothing more; closing them
  // later no longer reaches this directory.
  for (FileZip* file : open) {
    file->CloseEntry();
    file->mpZip = nullptr;
    file->SetOwnerDirectory(nullptr);
  }
  for (int i = 0; i < kPooledHandles; ++i) {
    if (mPool[i]) unzClose(mPool[i]);
    mPool[i] = nullptr;
    mInUse[i] = false;
  }
  if (mListing) unzClose(mListing);
  mListing = nullptr;
}

bool DirectoryZip::Open(const String& zipPath) {
  CloseAll();
  mEntries.clear();
  mFolders.clear();
  mNext = mEntries.end();
  mZipPath = zipPath;
  SetPath(zipPath.FileName() + "\\");

  mListing = OpenHandle();
  if (!mListing) {
    ConsoleHookPrintf(1, "FileSystem", "Unable to open zip file \"%s\"\n", mZipPath.c_str());
    return false;
  }
  // Stored names are at most 65,535 bytes, so this always holds one whole.
  std::vector<char> name(65536);
  bool fits = true;
  int err = unzGoToFirstFile(mListing);
  uint32_t listed = 0;
  for (; err == UNZ_OK; err = unzGoToNextFile(mListing), ++listed) {
    unz64_file_pos position;
    unz_file_info64 info;
    if ((err = unzGetFilePos64(mListing, &position)) != UNZ_OK ||
        (err = unzGetCurrentFileInfo64(mListing, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0)) !=
            UNZ_OK)
      break;
    if (position.pos_in_zip_directory > UINT32_MAX || position.num_of_file > UINT32_MAX ||
        info.uncompressed_size > ZPOS64_T(INT32_MAX)) {
      fits = false;
      break;
    }
    // Entries are found by their bare name, whatever their folder part
    // says: nothing is ever written where a stored name points.
    String stored(name.data());
    stored.ToBackslashes();
    String folder = String(stored.DirectoryPart()).ToLower();
    if (!folder.empty()) mFolders.insert(folder);
    String key = String(stored.FileName()).ToLower();
    if (key.empty()) continue; // a folder's own entry
    mEntries[key] = {uint32_t(position.pos_in_zip_directory), uint32_t(position.num_of_file),
                     uint32_t(info.uncompressed_size), (info.flag & 1) != 0};
  }
  if (!fits) {
    mEntries.clear();
    mFolders.clear();
    unzClose(mListing);
    mListing = nullptr;
    ConsoleHookPrintf(1, "FileSystem", "Unable to mount zip file \"%s\": its positions do not fit 32 bits\n",
                      mZipPath.c_str());
    return false;
  }
  // What was listed before the damage stays readable.
  if (err != UNZ_END_OF_LIST_OF_FILE)
    ConsoleHookPrintf(0, "FileSystem", "Warning, zip file \"%s\" is damaged: %u entries listed\n", mZipPath.c_str(),
                      listed);
  mNext = mEntries.end();
  return true;
}

// A zip folder's look-ups, opens and listings do not look at its own
// disabled flag. Switching off a folder still hides the zips in it (a
// disabled folder asks none of its children); a zip asked through an
// enabled folder serves its files whatever its flag. The localisation
// folders rely on this: everything below "Localized\\" is switched off and
// that folder alone back on, and the zips lying in it stay readable.

FileSys_Directory* DirectoryZip::GetSubdirectory(const String& name) {
  if (name.empty()) return nullptr;
  String folder = String(name).ToLower().ToBackslashes();
  if (folder.back() != '\\') return nullptr;
  return mFolders.count(folder) ? this : nullptr;
}

FileSys_Directory* DirectoryZip::FindFileDirectory(const String& name) {
  return mEntries.count(String(name).ToLower()) ? this : nullptr;
}

String DirectoryZip::FindFirstFile(const String& mask) {
  mNext = mEntries.begin();
  return FindNextFile(mask);
}

String DirectoryZip::FindNextFile(const String& mask) {
  const String pattern = String(mask).ToLower();
  while (mNext != mEntries.end()) {
    const String& key = (mNext++)->first;
    if (pattern.WildcardMatches(key)) return key;
  }
  return String();
}

void DirectoryZip::CollectFileNames(FileNameSet& names, const String& mask) {
  const String pattern = String(mask).ToLower();
  for (const auto& entry : mEntries)
    if (pattern.WildcardMatches(entry.first)) names.insert(entry.first);
}

FileInterface* DirectoryZip::OpenFile(const String& name, int mode) {
  if (mode != eFileModeRead) return nullptr;
  auto found = mEntries.find(String(name).ToLower());
  if (found == mEntries.end()) return nullptr;
  if (found->second.mbEncrypted) {
    // Read without its password it would give garbage.
    ConsoleHookPrintf(1, "FileSystem", "Unable to open %s in zip file \"%s\": it is encrypted\n",
                      QuotedName(name).c_str(), mZipPath.c_str());
    return nullptr;
  }
  auto* file = new FileZip(this, int32_t(found->second.mUncompressedSize));
  file->SetName(name);
  file->SetOwnerDirectory(this);
  {
    std::lock_guard<std::mutex> lock(mLock);
    mOpenFiles.insert(file);
  }
  if (!file->OpenEntry(found->second)) {
    ConsoleHookPrintf(1, "FileSystem", "Unable to open %s in zip file \"%s\"\n", QuotedName(name).c_str(),
                      mZipPath.c_str());
    CloseFile(file);
    return nullptr;
  }
  return file;
}

DirectoryZip::ZipHandle DirectoryZip::TakeHandle(int& slot) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    for (int i = 0; i < kPooledHandles; ++i) {
      if (mInUse[i]) continue;
      if (!mPool[i] && !(mPool[i] = OpenHandle())) {
        slot = -1;
        return nullptr;
      }
      mInUse[i] = true;
      slot = i;
      return mPool[i];
    }
  }
  slot = -1;
  return OpenHandle();
}

void DirectoryZip::ReleaseHandle(ZipHandle handle, int slot) {
  if (slot < 0) {
    unzClose(handle);
    return;
  }
  std::lock_guard<std::mutex> lock(mLock);
  mInUse[slot] = false;
}

void DirectoryZip::ForgetFile(FileZip* file) {
  std::lock_guard<std::mutex> lock(mLock);
  mOpenFiles.erase(file);
}

// --------------------------------------------------------------------- file

FileZip::~FileZip() {
  CloseEntry();
  if (mpZip) mpZip->ForgetFile(this);
}

bool FileZip::OpenEntry(const DirectoryZip::zipFileInfo& entry) {
  mFlags |= eFileOpenRead | eFileInZip;
  mHandle = mpZip->TakeHandle(mSlot);
  if (!mHandle) return false;
  // The data is found through the entry's local header, whatever its name
  // and extra field hold.
  const unz64_file_pos position = {entry.mCentralDirectoryPosition, entry.mFileNumber};
  if (unzGoToFilePos64(mHandle, &position) == UNZ_OK && unzOpenCurrentFile(mHandle) == UNZ_OK) return true;
  mpZip->ReleaseHandle(mHandle, mSlot);
  mHandle = nullptr;
  return false;
}

void FileZip::CloseEntry() {
  if (!mHandle) return;
  unzCloseCurrentFile(mHandle);
  if (mpZip) mpZip->ReleaseHandle(mHandle, mSlot);
  mHandle = nullptr;
}

bool FileZip::Close() {
  CloseEntry();
  return true;
}

int32_t FileZip::Read(void* buffer, int32_t n) {
  if (!mHandle || n <= 0) return 0;
  const int r = unzReadCurrentFile(mHandle, buffer, unsigned(n));
  if (r <= 0) return 0; // minizip's errors read as nothing
  mPosition += r;
  return r;
}
