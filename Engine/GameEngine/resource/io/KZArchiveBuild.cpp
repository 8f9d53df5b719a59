// Building archives (tools): a queue of files packed as stored data or as
// chunks of raw deflate, optionally enciphered; rebuilding without given
// names; access logs and a dump of the data layout.
#include "core/ConsolePrint.h"
#include "core/Heap.h"
#include "core/PlatformHooks.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/KZArchive.h"
#include "resource/io/RawDeflate.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <zlib.h>

namespace {

// A heap block freed with its holder.
struct HeapBlock {
  // Allocates n bytes from the Heap; the destructor frees them on every return path, which lets
  // EncodeChunks leave early without leaking its two buffers. Copying is deleted so that no block
  // is ever freed twice.
  explicit HeapBlock(size_t n) : data(static_cast<uint8_t*>(Heap::Alloc(n))) {}
  ~HeapBlock() { Heap::Free(data); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  uint8_t* data;
};

// Returns the game-data directory's path in lower case, or an empty string when there is no file
// system. Callers lower-case folder paths the same way before comparing them with it.
String GameDataPath() {
  FileSysBase* fileSys = FileSysBase::Get();
  return fileSys ? String(fileSys->GetDirectoryPath(FileSysBase::eGameDataDirectory)).ToLower() : String();
}

} // namespace

// ------------------------------------------------------------------ queue

bool KZArchive::QueueFile(const String& path, const String& folder, bool allowDuplicates) {
  CriticalSectionLock lock(&mLock);
  // Both the path and the folder must contain a path separator; otherwise nothing is queued.
  if (!path.HasPathSeparator() || !folder.HasPathSeparator()) return false;
  const uint64_t key = Symbol(path).GetCRC();
  // Duplicates are detected by the CRC of the path's Symbol, so two paths whose CRCs match also
  // count as the same file.
  if (!allowDuplicates && mQueuedSymbols.count(key)) return false;
  String relative = String(folder).ToLower();
  const String base = GameDataPath();
  // The game-data prefix is removed wherever it occurs in the folder. For example, with base
  // "c:/game/data/" the folder "C:/Game/Data/levels/" becomes "levels/".
  const size_t at = base.empty() ? String::npos : relative.find(base);
  if (at != String::npos) relative.erase(at, base.size());
  auto known = std::find(mQueuedFolders.begin(), mQueuedFolders.end(), relative);
  // When the folder is new, this index equals the list's size before push_back, which is exactly
  // the index the folder gets once it is appended.
  const auto index = static_cast<int32_t>(known - mQueuedFolders.begin());
  if (known == mQueuedFolders.end()) mQueuedFolders.push_back(relative);
  mQueuedSymbols.insert(key);
  mQueue.push_back(QueuedFile{path, index, nullptr});
  return true;
}

bool KZArchive::QueueFile(FileInterface* file, bool allowDuplicates) {
  CriticalSectionLock lock(&mLock);
  if (!file) return false;
  const String name = file->GetName();
  const uint64_t key = Symbol(name).GetCRC();
  if (!allowDuplicates && mQueuedSymbols.count(key)) return false;
  mQueuedSymbols.insert(key);
  // Folder index -1 means AddQueuedFile records no folder for this file. The file stays open,
  // owned by the caller.
  mQueue.push_back(QueuedFile{name, -1, file});
  return true;
}

bool KZArchive::AddQueuedFile(FileInterface* output, const QueuedFile& record) {
  CriticalSectionLock lock(&mLock);
  const String p = String(record.mPath).ToLower();
  FileInterface* source = record.mpFile;
  if (!source) {
    FileSysBase* fileSys = FileSysBase::Get();
    FileSys_Directory* directory = fileSys ? fileSys->FindDirectory(p.DirectoryPart()) : nullptr;
    if (!directory) {
      ConsolePrint(0, "KZArchive::AddQueuedFile: Unable to find directory \"" + p.DirectoryPart() + "\"\n");
      // A file whose directory is missing, or which cannot be opened, is skipped and the build
      // continues. Only a failed copy or name returns false.
      return true;
    }
    if (!(source = directory->OpenFile(p.FileName(), eFileModeRead))) return true;
    source->SetOwnerDirectory(directory);
  }
  source->Seek(0, 2);
  // The source's size is its end position after seeking to the end. A negative position counts as
  // 0 bytes.
  const int64_t size = std::max(source->GetPosition(), 0);
  source->Seek(0, 0);
  const int64_t offset = output->GetPosition();
  bool ok = CopyFileBytes(source, output, size);
  // The source is closed only when it was opened here. A file queued by the caller stays open.
  if (source != record.mpFile) FileSysCloseFile(source);
  char* name = ok ? CopyName(p.FileName()) : nullptr;
  if (!name) return false;
  mOwnedNames.insert(name);
  // The entry's offset is where the output stood before the copy, in the data space written so
  // far. Offsets and sizes are kept as 32 bits.
  mFiles.insert(FileInfo{name, static_cast<uint32_t>(offset), static_cast<uint32_t>(size)});
  ConsolePrint(1, String("Added: \"") + name + "\" to archive.\n");
  // Kept as the reader would: behind the game-data directory's path. A file
  // at the top of the game-data directory records the empty folder, which
  // the header lists as a folder of length 0.
  if (record.mFolderIndex >= 0 && size_t(record.mFolderIndex) < mQueuedFolders.size())
    mFolders.insert(GameDataPath() + mQueuedFolders[size_t(record.mFolderIndex)]);
  return true;
}

bool KZArchive::WriteQueuedFiles(FileInterface* output, ProgressFn progress) {
  CriticalSectionLock lock(&mLock);
  bool ok = output != nullptr;
  FileSys_Directory* tool = nullptr;
  FileInterface* target = output;
  // Chunked archives stage the plain data in a temporary file first, then CompressData turns that
  // file into chunks in the output.
  if (ok && mCompression == 2) {
    tool = ToolDirectory("build");
    target = tool ? OpenTemporary(tool, "uncompress_data.temp") : nullptr;
    ok = target != nullptr;
  }
  const size_t count = mQueue.size();
  for (size_t i = 0; ok && i < count; ++i) {
    // Progress is reported before each file as (i + 1) / count; for example, the 2nd of 4 files
    // reports 0.5.
    if (progress) progress(float(i + 1) / float(count));
    // Any compression word but 2 reads as stored data: built so.
    if (!(ok = AddQueuedFile(target, mQueue[i]))) ReportFailedCopy();
  }
  if (target && target != output) {
    tool->CloseFile(target);
    if (ok) {
      FileInterface* input = tool->OpenFile("uncompress_data.temp", eFileModeRead);
      ok = input && CompressData(output, input, progress);
      if (input) tool->CloseFile(input);
      if (!ok) ReportFailedCopy();
    }
    // Through the tool directory itself: the search list may hold another
    // file of that name.
    tool->DeleteFile("uncompress_data.temp");
  }
  // The queue is emptied whether or not the write succeeded, so a failed build must queue its
  // files again.
  mQueuedSymbols.clear();
  mQueuedFolders.clear();
  mQueue.clear();
  return ok;
}

// ----------------------------------------------------------------- chunks

bool KZArchive::CompressData(FileInterface* output, FileInterface* input, ProgressFn progress) {
  CriticalSectionLock lock(&mLock);
  return EncodeChunks(output, input, progress, mChunkSizes);
}

bool KZArchive::EncodeChunks(FileInterface* output, FileInterface* input, ProgressFn progress, DArray<int32_t>& sizes) {
  sizes.Clear();
  // The chunk size must lie between 1 and kMaxChunkSizeKB KiB. ParseHeader imposes the same rule.
  if (!output || !input || mChunkSizeKB < 1 || mChunkSizeKB > kMaxChunkSizeKB) return false;
  const int32_t k = mChunkSizeKB * 1024;
  const int64_t total = std::max(input->GetSize(), 0);
  HeapBlock piece{size_t(k)}, packed{size_t(k)};
  if (!piece.data || !packed.data) return false;
  RawDeflater deflater(9);
  for (int64_t remaining = total; remaining > 0;) {
    // The fraction is the share written before this piece. The loop runs only while remaining > 0,
    // so total is never 0 here.
    if (progress) progress(float(total - remaining) / float(total));
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(remaining, k));
    const int32_t n = input->Read(piece.data, want);
    if (n != want) return false;
    // The last piece is padded with zeros to a full k, so every chunk inflates to exactly k bytes.
    std::memset(piece.data + n, 0, size_t(k - n));
    uint32_t stored = uint32_t(k);
    const int status = deflater.Compress(packed.data, &stored, piece.data, uint32_t(k));
    // A chunk that does not shrink is written raw at exactly k bytes. The reader treats a stored
    // size of k or more as raw.
    if (status == Z_BUF_ERROR || (status == Z_OK && stored >= uint32_t(k))) {
      std::memcpy(packed.data, piece.data, size_t(k)); // does not shrink: stored raw
      stored = uint32_t(k);
    } else if (status != Z_OK) {
      return false;
    }
    if (mbEncrypted) {
      mCipher.Initialize();
      // Only whole 8-byte blocks are enciphered. For example, a 1,003-byte chunk has its first
      // 1,000 bytes enciphered and the last 3 left plain.
      mCipher.Encrypt(packed.data, stored & ~uint32_t(7));
    }
    if (!WriteTo(output, packed.data, int32_t(stored))) return false;
    sizes.Append(int32_t(stored));
    remaining -= n;
  }
  return true;
}

// ------------------------------------------------------------------ builds

bool KZArchive::BuildFromQueue(ProgressFn progress) {
  CriticalSectionLock lock(&mLock);
  mWriteFailure = WriteFailure{};
  FileSys_Directory* tool = ToolDirectory("build");
  if (!tool) return false;
  // The data file is closed so the archive file can be replaced; it is reopened on failure only if
  // it was open before.
  const bool hadDataFile = mpDataFile != nullptr;
  CloseDataFile();
  // The archive file itself is replaced whole at the end (not emptied
  // first), so a build that fails leaves the old file; the tables go back
  // to the ones that describe it (packing entered the queued files).
  const FileTable files = mFiles;
  const FileNameSet folders = mFolders;
  const DArray<int32_t> chunkSizes = mChunkSizes;
  // Queued files are packed into data.temp; ReplaceArchiveFile then writes the archive from
  // next.files and that file.
  FileInterface* data = OpenTemporary(tool, "data.temp");
  bool ok = data && WriteQueuedFiles(data, progress);
  if (data) tool->CloseFile(data);
  NextTables next;
  next.files = mFiles;
  ok = ok && ReplaceArchiveFile(next, tool, "data.temp", progress);
  if (data) tool->DeleteFile("data.temp");
  if (!ok) {
    // On failure, the tables and the data file are restored to match the old archive file, which
    // is still in place.
    mpSearchArchive = nullptr;
    mFiles = files;
    mFolders = folders;
    mChunkSizes = chunkSizes;
    if (hadDataFile) mpDataFile = OpenDataFile();
  }
  return ok;
}

bool KZArchive::Rebuild(const FileNameSet& namesToDrop) {
  CriticalSectionLock lock(&mLock);
  mWriteFailure = WriteFailure{};
  FileSys_Directory* tool = ToolDirectory("rebuild");
  if (!tool) return false;
  FileInterface* uncompressed = OpenTemporary(tool, "uncompressed_temp.data");
  if (!uncompressed) return false;
  NextTables next;
  bool ok = true;
  for (const FileInfo& f : mFiles) {
    // Files named in namesToDrop are left out. An entry with no name is matched as the empty name.
    if (namesToDrop.count(String(f.mpName ? f.mpName : ""))) continue;
    const int64_t offset = uncompressed->GetPosition();
    // Each kept file gets its new offset in the packed data; its size is unchanged.
    next.files.insert(FileInfo{f.mpName, static_cast<uint32_t>(offset), f.mSize});
    if (!(ok = CopyData(f.mOffset, f.mSize, uncompressed))) break;
  }
  tool->CloseFile(uncompressed);
  if (!ok) ReportFailedCopy();
  const char* dataName = "uncompressed_temp.data";
  // Stored archives take the uncompressed temporary file as their data as it is; chunked ones
  // re-encode it into their own chunk table.
  if (ok && mCompression == 2) {
    FileInterface* compressed = OpenTemporary(tool, "compressed_temp.data");
    FileInterface* input = tool->OpenFile("uncompressed_temp.data", eFileModeRead);
    ok = compressed && input && EncodeChunks(compressed, input, nullptr, next.chunkSizes);
    next.hasChunkSizes = true;
    if (compressed) tool->CloseFile(compressed);
    if (input) tool->CloseFile(input);
    if (!ok) ReportFailedCopy();
    dataName = "compressed_temp.data";
  }
  ok = ok && ReplaceArchiveFile(next, tool, dataName, nullptr);
  SetDisabled(false, true, String());
  return ok;
}

void KZArchive::ClearFiles() {
  CriticalSectionLock lock(&mLock);
  // The search link is cleared together with the table it searches.
  mpSearchArchive = nullptr;
  mFiles.clear();
}

// ------------------------------------------------------------ access log

void KZArchive::OpenAccessLog() {
  CloseAccessLog();
  // Each log gets a new number. For example, the third log of "data/foo.kza" is named
  // "data/foo_3.txt".
  ++mAccessLogCount;
  String name = mPath;
  name.RemoveExtension();
  mAccessLogName = name + "_" + String(mAccessLogCount) + ".txt";
  FileSysBase* fileSys = FileSysBase::Get();
  FileSys_Directory* tool = fileSys ? fileSys->GetDirectory(FileSysBase::eToolDirectory) : nullptr;
  if (!tool) return;
  SetStorageInUse(true);
  mpAccessLog = tool->OpenFile(mAccessLogName, eFileModeWrite);
  SetStorageInUse(false);
  if (mpAccessLog) mpAccessLog->SetOwnerDirectory(tool);
}

void KZArchive::CloseAccessLog() {
  FileInterface* log = mpAccessLog;
  // The member is cleared before the close, so it never refers to a closed file.
  mpAccessLog = nullptr;
  if (log) FileSysCloseFile(log);
}

// --------------------------------------------------------------- the rest

void KZArchive::Dump() {
  // Ordered by signed offset, so the entries print in layout order. emplace keeps the first entry
  // at a repeated offset, and offsets above INT32_MAX sort first as negatives.
  std::map<int32_t, uint32_t> layout; // data offset (signed) -> size of the first entry there
  for (const FileInfo& f : mFiles) layout.emplace(static_cast<int32_t>(f.mOffset), f.mSize);
  ConsolePrint(0, "ARCHIVE DUMP\n");
  for (const auto& [offset, size] : layout) {
    ConsolePrint(0, "offset: " + String(offset) + "\n");
    ConsolePrint(0, "size: " + String(static_cast<int32_t>(size)) + "\n");
  }
  ConsolePrint(0, "Total DataSize = " + String(static_cast<int32_t>(mDataSize)) + "\n");
}
