// Rewriting an archive file: the user archive's files replaced, added and
// removed. The new file is written beside the old one and renamed over it
// (DirectoryWin32::OpenReplacement), and the new tables are installed only
// once that succeeded, so every failure leaves the archive as it was.
#include "Platform/LastError/LastError.h"
#include "core/ConsolePrint.h"
#include "core/Heap.h"
#include "core/TempBuffer.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/KZArchive.h"
#include "resource/io/ScratchBlock.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace {

std::atomic<int32_t> gPadSize{KZArchive::kDefaultPadSize};

constexpr int32_t kMinCopyBytes = 65536;

// Moves count bytes from read(buffer, n) to write(buffer, n). Anything
// short, a read or a write, stops the copy as a failure: a copy loop must
// neither spin on a read that delivers nothing nor go on past bytes it did
// not get.
template <class Read, class Write>
bool CopyPieces(int64_t count, Read&& read, Write&& write, KZArchive::ProgressFn progress = nullptr) {
  if (count <= 0) return count == 0;
  // As much per call as the scratch buffer holds.
  ScratchBlock buffer(std::max(ThreadTempBuffer::GetFreeBytes(), kMinCopyBytes));
  if (!buffer.Data()) return false;
  for (int64_t remaining = count; remaining > 0;) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(remaining, buffer.Size()));
    if (read(buffer.Data(), piece) != piece || !write(buffer.Data(), piece)) return false;
    remaining -= piece;
    if (progress) progress(1.0f - float(remaining) / float(count));
  }
  return true;
}

// A change's source: by its path when it has a folder part (the directory
// that resolves the folder opens it), else by name through the search list.
FileInterface* OpenSource(const String& path) {
  FileSysBase* fileSys = FileSysBase::Get();
  if (!fileSys) return nullptr;
  if (path.HasPathSeparator())
    if (FileInterface* file = KZArchive::OpenContainerFile(path, eFileModeRead)) return file;
  return fileSys->OpenFile(path.FileName(), eFileModeRead, 1);
}

} // namespace

void KZArchive::SetPadSize(int32_t bytes) { gPadSize.store(bytes); }
int32_t KZArchive::GetPadSize() { return gPadSize.load(); }

KZArchive::NextTables::~NextTables() {
  for (char* name : newNames) Heap::Free(name);
}

char* KZArchive::CopyName(const String& name) {
  auto* copy = static_cast<char*>(Heap::Alloc(name.size() + 1));
  if (copy) std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

FileSys_Directory* KZArchive::ToolDirectory(const char* action) {
  FileSysBase* fileSys = FileSysBase::Get();
  FileSys_Directory* tool = fileSys ? fileSys->GetDirectory(FileSysBase::eToolDirectory) : nullptr;
  if (!tool) ConsolePrint(0, String("Unable to ") + action + " archive \"" + mPath + "\": no tool directory is set\n");
  return tool;
}

FileSys_Directory* KZArchive::PrepareRewrite() {
  // The rewrite copies data-area bytes as they are stored.
  if (mCompression == 2) {
    ConsolePrint(0, "Unable to rewrite archive \"" + mPath + "\": its data is chunked\n");
    return nullptr;
  }
  // A file that is there but could not be read (damaged, or not an
  // archive) is not replaced by one holding only the new files.
  FileSysBase* fileSys = FileSysBase::Get();
  FileSys_Directory* folder = fileSys ? fileSys->FindDirectory(mPath.DirectoryPart()) : nullptr;
  if (!mpDataFile && folder && folder->FileExists(mPath.FileName())) {
    ConsolePrint(0, "Unable to rewrite archive \"" + mPath + "\": its file could not be read\n");
    return nullptr;
  }
  return ToolDirectory("rewrite");
}

FileInterface* KZArchive::OpenTemporary(FileSys_Directory* tool, const char* name) {
  plat::SetLastError(plat::kErrorSuccess);
  FileInterface* file = tool->OpenFile(name, eFileModeWrite);
  if (!file) {
    NoteWriteFailure(tool->GetPath() + name);
    ConsolePrint(0, "Unable to write archive \"" + mPath + "\": no temporary file \"" + name + "\"\n");
  }
  return file;
}

bool KZArchive::WriteTo(FileInterface* output, const void* data, int32_t n) {
  plat::SetLastError(plat::kErrorSuccess);
  if (output->Write(data, n) == n) return true;
  NoteWriteFailure(output->GetName());
  return false;
}

void KZArchive::NoteWriteFailure(const String& file) {
  if (mWriteFailure.mFile.empty()) mWriteFailure = WriteFailure{file, plat::GetLastErrno()};
}

void KZArchive::ReportFailedCopy() {
  ConsolePrint(0, "Unable to write archive \"" + mPath + "\": copying its data failed\n");
}

int64_t KZArchive::DataEnd() const {
  int64_t end = mDataSize;
  for (const FileInfo& f : mFiles) end = std::max(end, int64_t(f.mOffset) + f.mSize);
  return end;
}

bool KZArchive::CopyData(int64_t offset, int64_t count, FileInterface* output) {
  if (count <= 0) return count == 0;
  const int64_t at = mDataOffset + offset;
  if (SeekData(at, 0) != at) return false;
  return CopyPieces(
      count, [this](uint8_t* buffer, int32_t n) { return ReadData(buffer, n); },
      [this, output](const uint8_t* buffer, int32_t n) { return WriteTo(output, buffer, n); });
}

bool KZArchive::CopyFileBytes(FileInterface* from, FileInterface* to, int64_t count) {
  return CopyPieces(
      count, [from](uint8_t* buffer, int32_t n) { return from->Read(buffer, n); },
      [this, to](const uint8_t* buffer, int32_t n) { return WriteTo(to, buffer, n); });
}

bool KZArchive::ResetChunkReading() {
  FreeCache();
  mPosition = mDataOffset;
  return PrepareChunkReading();
}

// ------------------------------------------------------ the archive file

bool KZArchive::ReplaceArchiveFile(NextTables& next, FileInterface* data, ProgressFn progress) {
  CriticalSectionLock lock(&mLock);
  FileSysBase* fileSys = FileSysBase::Get();
  const String fileName = mPath.FileName();
  auto* folder = fileSys ? dynamic_cast<DirectoryWin32*>(fileSys->FindDirectory(mPath.DirectoryPart())) : nullptr;
  plat::SetLastError(plat::kErrorSuccess);
  FileInterface* output = folder && data ? folder->OpenReplacement(fileName) : nullptr;
  if (folder && data && !output) NoteWriteFailure(mPath);
  if (!output) {
    ConsolePrint(0, "Unable to write archive \"" + mPath + "\"\n");
    return false;
  }
  const DArray<int32_t>& chunkSizes = next.hasChunkSizes ? next.chunkSizes : mChunkSizes;
  const int32_t total = std::max(data->GetSize(), 0);
  uint32_t dataSize = static_cast<uint32_t>(total);
  const int64_t dataOffset = WriteHeaderFor(output, next.files, chunkSizes, dataSize);
  bool ok = dataOffset >= 0 && data->Seek(0, 0) == 0 &&
            CopyPieces(
                total, [data](uint8_t* buffer, int32_t n) { return data->Read(buffer, n); },
                [this, output](const uint8_t* buffer, int32_t n) { return WriteTo(output, buffer, n); }, progress);
  const int32_t pad = GetPadSize();
  if (ok && fileName == "user.kzarch" && pad > 0) {
    const int64_t end = output->Seek(0, 2);
    if (end < pad) {
      std::vector<uint8_t> zeros(size_t(std::min<int64_t>(pad - end, kMinCopyBytes)), 0);
      for (int64_t left = pad - end; ok && left > 0;) {
        const int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, int64_t(zeros.size())));
        ok = WriteTo(output, zeros.data(), piece);
        left -= piece;
      }
    } else if (end > pad) {
      ConsolePrint(0, "******** Archive is bigger than pad size!\n");
    }
  }
  if (ok) {
    // A commit that fails (the rename, a close that reports a lost write)
    // is the archive file's write failing.
    plat::SetLastError(plat::kErrorSuccess);
    ok = folder->CommitReplacement(output);
    if (!ok) NoteWriteFailure(mPath);
  }
  folder->CloseFile(output); // an uncommitted replacement is dropped
  if (!ok) {
    ConsolePrint(0, "Unable to write archive \"" + mPath + "\"\n");
    return false;
  }

  // The file is replaced: the tables follow it.
  RelocateOpenFiles(next.files, dataOffset);
  mpSearchArchive = nullptr;
  mFiles.swap(next.files);
  if (next.hasChunkSizes) std::swap(mChunkSizes, next.chunkSizes);
  for (char* name : next.newNames) mOwnedNames.insert(name);
  next.newNames.clear();
  mDataSize = dataSize;
  mDataOffset = dataOffset;
  CloseDataFile();
  mpDataFile = OpenContainerFile(mPath, eFileModeRead);
  if (!mpDataFile) {
    ConsolePrint(0, "Failed to open archive: \"" + mPath + "\".\n");
    return false;
  }
  if (mCompression == 2 && !ResetChunkReading()) return false;
  return true;
}

void KZArchive::RelocateOpenFiles(const FileTable& next, int64_t nextDataOffset) {
  std::vector<KZArchive_File*> gone;
  for (KZArchive_File* file : mOpenFiles) {
    // The entry the file reads, found by its place; then the same entry
    // (the same name pointer) among the next tables.
    const FileInfo* now = nullptr;
    for (const FileInfo& f : mFiles) {
      if (mDataOffset + f.mOffset != file->mStart || f.mSize != file->mSize) continue;
      auto [first, last] = next.equal_range(f);
      for (auto it = first; it != last && !now; ++it)
        if (it->mpName == f.mpName) now = &*it;
      if (now) break;
    }
    if (!now) {
      gone.push_back(file);
      continue;
    }
    const int64_t position = file->mPosition;
    file->mStart = nextDataOffset + now->mOffset;
    file->mSize = now->mSize;
    file->mPosition = position;
  }
  for (KZArchive_File* file : gone) {
    mOpenFiles.erase(file);
    file->mpArchive = nullptr;
  }
}

bool KZArchive::ReplaceArchiveFile(NextTables& next, FileSys_Directory* tool, const char* dataName,
                                   ProgressFn progress) {
  FileInterface* data = tool->OpenFile(dataName, eFileModeRead);
  const bool ok = data && ReplaceArchiveFile(next, data, progress);
  if (data) tool->CloseFile(data);
  return ok;
}

bool KZArchive::WriteArchiveFile(FileInterface* data, ProgressFn progress) {
  CriticalSectionLock lock(&mLock);
  mWriteFailure = WriteFailure{};
  NextTables next;
  next.files = mFiles;
  return ReplaceArchiveFile(next, data, progress);
}

// ------------------------------------------------------------ rewriting

bool KZArchive::SaveChanges(FilePathMap changes) {
  CriticalSectionLock lock(&mLock);
  mWriteFailure = WriteFailure{};
  FileSys_Directory* tool = PrepareRewrite();
  if (!tool) return false;

  // A name the archive holds is replaced in place (its first entry; a later
  // source for the same name takes the earlier one's place); others are
  // added at the end.
  struct Replaced {
    uint32_t offset;
    uint32_t size;
    const char* name; // the table's own
    String source;
    int64_t delta = 0;
  };
  std::vector<Replaced> replaced;
  std::vector<std::pair<String, String>> added; // source, lower-cased name
  for (const auto& [source, target] : changes) {
    // Entries are stored under the lower-cased file-name part: the target
    // is cut to that form before it is looked up, or "Saves\\C.TXT" would
    // add a second "c.txt".
    const String name = String(target).ToLower().FileName();
    auto entry = mFiles.lower_bound(FileInfo{name.c_str(), 0, 0});
    if (entry == mFiles.end() || std::strcmp(entry->mpName, name.c_str()) != 0) {
      auto again = std::find_if(added.begin(), added.end(), [&](const auto& a) { return a.second == name; });
      if (again != added.end()) again->first = source;
      else added.emplace_back(source, name);
      continue;
    }
    auto same =
        std::find_if(replaced.begin(), replaced.end(), [&](const Replaced& r) { return r.name == entry->mpName; });
    if (same != replaced.end()) same->source = source;
    else replaced.push_back(Replaced{entry->mOffset, entry->mSize, entry->mpName, source});
  }
  std::stable_sort(replaced.begin(), replaced.end(),
                   [](const Replaced& a, const Replaced& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < replaced.size(); ++i)
    if (int64_t(replaced[i].offset) < int64_t(replaced[i - 1].offset) + replaced[i - 1].size) {
      ConsolePrint(0, "Unable to rewrite archive \"" + mPath + "\": replaced entries share bytes\n");
      return false;
    }

  SetDisabled(true, true, String());
  FileInterface* temp = OpenTemporary(tool, "temp.data");
  if (!temp) {
    SetDisabled(false, true, String());
    return false;
  }
  NextTables next;
  next.files = mFiles;
  bool ok = true;
  auto copySource = [&](const String& source, int64_t& size) {
    FileInterface* file = OpenSource(source);
    if (!file) return false;
    size = std::max(file->GetSize(), 0);
    const bool copied = file->Seek(0, 0) == 0 && CopyFileBytes(file, temp, size);
    FileSysCloseFile(file);
    return copied;
  };

  int64_t position = 0;
  for (Replaced& r : replaced) {
    int64_t size = 0;
    ok = ok && CopyData(position, int64_t(r.offset) - position, temp) && copySource(r.source, size);
    if (!ok) break;
    position = int64_t(r.offset) + r.size;
    r.delta = size - int64_t(r.size);
  }
  ok = ok && CopyData(position, std::max<int64_t>(DataEnd() - position, 0), temp);

  // Offsets and sizes as the copy laid them out: only the replaced entry
  // takes its new size (other entries of that name keep theirs), and every
  // entry after it moves.
  int64_t moved = 0;
  for (const Replaced& r : replaced) {
    if (!ok) break;
    const FileInfo& entry = *next.files.lower_bound(FileInfo{r.name, 0, 0});
    const_cast<FileInfo&>(entry).mSize = static_cast<uint32_t>(int64_t(entry.mSize) + r.delta);
    for (const FileInfo& f : next.files)
      if (int64_t(f.mOffset) > int64_t(r.offset) + moved)
        const_cast<FileInfo&>(f).mOffset = static_cast<uint32_t>(int64_t(f.mOffset) + r.delta);
    moved += r.delta;
  }

  for (const auto& [source, name] : added) {
    if (!ok) break;
    const int64_t offset = temp->GetPosition();
    int64_t size = 0;
    char* entryName = CopyName(name);
    if (entryName) next.newNames.push_back(entryName);
    ok = entryName && copySource(source, size);
    if (ok) next.files.insert(FileInfo{entryName, static_cast<uint32_t>(offset), static_cast<uint32_t>(size)});
  }

  tool->CloseFile(temp);
  if (!ok) ReportFailedCopy();
  ok = ok && ReplaceArchiveFile(next, tool, "temp.data", nullptr);
  tool->DeleteFile("temp.data");
  SetDisabled(false, true, String());
  return ok;
}

bool KZArchive::RemoveFile(const String& name) {
  CriticalSectionLock lock(&mLock);
  mWriteFailure = WriteFailure{};
  auto entry = mFiles.lower_bound(FileInfo{name.c_str(), 0, 0});
  if (entry == mFiles.end() || std::strcmp(entry->mpName, name.c_str()) != 0) return false;
  FileSys_Directory* tool = PrepareRewrite();
  if (!tool) return false;
  const uint32_t offset = entry->mOffset, size = entry->mSize;

  SetDisabled(true, true, String());
  FileInterface* temp = OpenTemporary(tool, "temp.data");
  if (!temp) {
    SetDisabled(false, true, String());
    return false;
  }
  const int64_t after = int64_t(offset) + size, end = DataEnd();
  bool ok = CopyData(0, offset, temp) && CopyData(after, std::max<int64_t>(end - after, 0), temp);
  tool->CloseFile(temp);
  if (!ok) ReportFailedCopy();

  NextTables next;
  next.files = mFiles;
  next.files.erase(next.files.lower_bound(FileInfo{name.c_str(), 0, 0}));
  for (const FileInfo& f : next.files)
    if (f.mOffset > offset) const_cast<FileInfo&>(f).mOffset = f.mOffset - size;
  ok = ok && ReplaceArchiveFile(next, tool, "temp.data", nullptr);
  SetDisabled(false, true, String());
  return ok;
}
