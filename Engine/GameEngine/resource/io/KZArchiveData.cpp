// Reading an archive's data space: files are windows of it; stored archives
// read the archive file directly, chunked ones stage the stored chunks in
// one shared buffer and let the job manager inflate them, caching the
// chunks a read used only in part.
#include "core/ConsoleHook.h"
#include "core/Heap.h"
#include "core/PlatformHooks.h"
#include "core/Pool.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/JobManager.h"
#include "resource/io/KZArchive.h"
#include "resource/io/RefusedFiles.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int64_t kReadAheadBytes = 262144;

std::atomic<JobManager*> gJobManager{nullptr};

JobManager* ChunkJobManager() {
  if (JobManager* manager = gJobManager.load(std::memory_order_acquire)) return manager;
  // Until the platform object owns one: a worker per processor, joined at exit.
  static JobManager_Async sDefault;
  return &sDefault;
}

// The staging buffer is shared by every chunked archive, so chunked reads
// take this lock after their archive's own.
CriticalSection& StagingLock() {
  static CriticalSection sLock{4000};
  return sLock;
}
uint8_t* gStagingBuffer = nullptr; // under StagingLock

Pool& CacheEntryPool() {
  static Pool* const sPool = Pool::FindForSize(sizeof(KZArchive::CacheEntry));
  return *sPool;
}

int32_t ToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

} // namespace

// ----------------------------------------------------------- shared state

void KZArchive::SetJobManager(JobManager* manager) { gJobManager.store(manager, std::memory_order_release); }

bool KZArchive::AllocateStagingBuffer() {
  CriticalSectionLock lock(&StagingLock());
  if (!gStagingBuffer) gStagingBuffer = static_cast<uint8_t*>(Heap::Alloc(kStagingBytes));
  return gStagingBuffer != nullptr;
}

void KZArchive::FreeStagingBuffer() {
  CriticalSectionLock lock(&StagingLock());
  Heap::Free(gStagingBuffer);
  gStagingBuffer = nullptr;
}

bool KZArchive::PrepareChunkReading() {
  if (!mpJobSet && !(mpJobSet = ChunkJobManager()->CreateJobSet())) return false;
  if (!AllocateStagingBuffer()) return false;
  const int32_t chunks = mChunkSizes.size();
  if (chunks > 0 && !mpChunkCacheIndex) {
    mpChunkCacheIndex = static_cast<CacheEntry**>(Heap::Alloc(size_t(chunks) * sizeof(CacheEntry*)));
    if (!mpChunkCacheIndex) return false;
    std::fill_n(mpChunkCacheIndex, chunks, nullptr);
  }
  return true;
}

// ------------------------------------------------------------ chunk cache

KZArchive::CacheEntry* KZArchive::TakeCacheEntry(int64_t chunk) {
  CacheEntry* entry = nullptr;
  if (mCache.GetCount() >= kCacheEntries) {
    entry = mCache.GetHead();
    mCache.Remove(entry);
    mpChunkCacheIndex[entry->mChunk] = nullptr;
  } else {
    void* block = CacheEntryPool().Alloc(sizeof(CacheEntry), "CacheEntry");
    if (!block) return nullptr;
    entry = new (block) CacheEntry();
    entry->mpBuffer = static_cast<uint8_t*>(Heap::Alloc(size_t(mChunkSizeKB) * 1024));
    if (!entry->mpBuffer) {
      CacheEntryPool().Free(block);
      return nullptr;
    }
  }
  entry->mChunk = chunk;
  mCache.PushBack(entry);
  mpChunkCacheIndex[chunk] = entry;
  return entry;
}

void KZArchive::DropCacheEntry(CacheEntry* entry) {
  mCache.Remove(entry);
  if (mpChunkCacheIndex) mpChunkCacheIndex[entry->mChunk] = nullptr;
  Heap::Free(entry->mpBuffer);
  CacheEntryPool().Free(entry);
}

void KZArchive::FreeCache() {
  while (CacheEntry* entry = mCache.GetHead()) DropCacheEntry(entry);
  Heap::Free(mpChunkCacheIndex);
  mpChunkCacheIndex = nullptr;
}

int64_t KZArchive::GetCachedChunk(int32_t index) const {
  CacheEntry* entry = mCache.GetHead();
  for (int32_t i = 0; entry && i < index; ++i) entry = LinkedList<CacheEntry, 0>::Next(entry);
  return entry ? entry->mChunk : -1;
}

int64_t KZArchive::StoredChunkPosition(int64_t chunk) const {
  int64_t position = mDataOffset;
  for (int64_t i = 0; i < chunk; ++i) position += mChunkSizes[int32_t(i)];
  return position;
}

// ------------------------------------------------------------ data space

int64_t KZArchive::SeekData(int64_t offset, int origin) {
  CriticalSectionLock lock(&mLock);
  if (mCompression == 2) {
    if (origin == 0) mPosition = offset;
    return mPosition;
  }
  if (!mpDataFile) return 0;
  // Past what a file position can hold lies past the file's end.
  if (offset > INT32_MAX || offset < INT32_MIN) return mpDataFile->Seek(0, 2);
  return mpDataFile->Seek(static_cast<int32_t>(offset), origin);
}

int32_t KZArchive::ReadData(void* buffer, int32_t length) {
  CriticalSectionLock lock(&mLock);
  if (length <= 0 || !buffer || !mpDataFile) return 0;
  if (mCompression == 2) return ReadChunked(static_cast<uint8_t*>(buffer), length);
  return std::max(mpDataFile->Read(buffer, length), 0);
}

bool KZArchive::PrefetchData(int64_t position, int32_t length, int32_t priority) {
  CriticalSectionLock lock(&mLock);
  if (!mpDataFile) return false;
  if (mCompression == 2) {
    const int64_t k = int64_t(mChunkSizeKB) * 1024;
    const int64_t relative = position - mDataOffset;
    if (relative < 0 || relative >= int64_t(mChunkSizes.size()) * k) return false;
    position = StoredChunkPosition(relative / k);
  }
  if (position < 0 || position > INT32_MAX) return false;
  return mpDataFile->ReadAhead(static_cast<int32_t>(position), length, priority);
}

uint32_t KZArchive::RoundSteps(int64_t chunk, int64_t offset, int64_t remaining) const {
  const int64_t k = int64_t(mChunkSizeKB) * 1024;
  uint32_t steps = 0;
  for (int64_t staged = 0; remaining > 0; ++chunk, offset = 0, ++steps) {
    if (!mpChunkCacheIndex[chunk]) {
      staged += mChunkSizes[int32_t(chunk)];
      if (staged > kStagingBytes) break;
    }
    remaining -= std::min(remaining, k - offset);
  }
  return steps;
}

// One request of a chunked archive. Chunks wanted whole inflate straight
// into the caller's buffer; the first and last chunk, when only part of
// them is wanted, inflate into cache entries and are copied once every job
// has ended. A chunk that fails to read or inflate fails the whole request:
// nothing is served, the entries it filled are dropped and mPosition stays.
//
// The job set's batches are rounds of chunks whose stored bytes fit the
// staging buffer together, so the wait between rounds is for a whole batch
// (an event, not the partial batch's poll).
int32_t KZArchive::ReadChunked(uint8_t* destination, int32_t length) {
  CriticalSectionLock staging(&StagingLock());
  const int64_t k = int64_t(mChunkSizeKB) * 1024;
  const int64_t chunkCount = mChunkSizes.size();
  const int64_t relative = mPosition - mDataOffset;
  if (!mpJobSet || !gStagingBuffer || !mpChunkCacheIndex || relative < 0 || relative + length > chunkCount * k)
    return 0;

  struct Copy {
    CacheEntry* entry = nullptr;
    int64_t from = 0;
    int64_t count = 0;
    uint8_t* to = nullptr;
  };
  Copy head, tail;
  uint8_t* out = destination;
  int64_t remaining = length;
  int64_t chunk = relative / k;
  int64_t offset = relative % k;
  int64_t staged = 0;
  uint32_t roundLeft = 0;
  bool positioned = false; // the data file stands at the next chunk's stored bytes
  bool ok = true;
  auto waitForJobs = [&] {
    staged = 0;
    if (mpJobSet->Wait()) return true;
    // Every read of a file in the chunk fails here: the archive is named
    // once in the run, the files it could not give by their readers.
    if (refusedfiles::FirstRefusal(mPath))
      ConsoleHookPrintf(0, nullptr, "Failed to inflate archive data of \"%s\"\n", mPath.c_str());
    return false;
  };
  for (; remaining > 0; ++chunk, offset = 0, --roundLeft) {
    if (roundLeft == 0) {
      if (chunk != relative / k && !(ok = waitForJobs())) break;
      roundLeft = RoundSteps(chunk, offset, remaining);
      mpJobSet->Begin(roundLeft);
    }
    const int32_t stored = mChunkSizes[int32_t(chunk)];
    const int64_t count = std::min(remaining, k - offset);
    if (CacheEntry* hit = mpChunkCacheIndex[chunk]) {
      std::memcpy(out, hit->mpBuffer + offset, size_t(count));
      out += count;
      remaining -= count;
      if (remaining > 0 && positioned) mpDataFile->Seek(stored, 1);
      mCache.Remove(hit);
      mCache.PushBack(hit);
      mpJobSet->JobDone();
      continue;
    }
    int64_t at = 0;
    if (!positioned) {
      positioned = true;
      at = StoredChunkPosition(chunk);
      if (at <= INT32_MAX) {
        mpDataFile->Seek(static_cast<int32_t>(at), 0);
        int64_t ahead = 0;
        for (int64_t c = chunk, run = remaining; run > 0 && c < chunkCount; ++c, run -= k)
          ahead += mChunkSizes[int32_t(c)];
        mpDataFile->ReadAhead(static_cast<int32_t>(at), ToInt32(std::max(ahead, kReadAheadBytes)), 1000);
      }
    }
    // Only when this round's head entry evicted a chunk counted as cached.
    if (staged + stored > kStagingBytes && !(ok = waitForJobs())) break;
    uint8_t* bytes = gStagingBuffer + staged;
    const int32_t got = at > INT32_MAX ? 0 : std::max(mpDataFile->Read(bytes, stored), 0);
    if (got < stored) {
      // The debugger output, not the console: any thread may read an
      // archive, and the console takes lines from the main thread only.
      PlatformPrintFormatted("Failed to read from archive data file. Expecting %d bytes, got %d bytes\n", stored, got);
      ok = false;
      break;
    }
    staged += stored;
    if (mbEncrypted) {
      mCipher.Initialize();
      mCipher.Decrypt(bytes, size_t(stored) & ~size_t(7));
    }
    if (stored >= k) { // stored raw
      std::memcpy(out, bytes + offset, size_t(count));
      out += count;
      remaining -= count;
      mpJobSet->JobDone();
    } else if (offset > 0 || remaining < k) {
      CacheEntry* entry = TakeCacheEntry(chunk);
      if (!entry) {
        ok = false;
        break;
      }
      mpJobSet->AddJob(bytes, uint32_t(stored), entry->mpBuffer, uint32_t(k));
      (offset > 0 ? head : tail) = Copy{entry, offset, count, out};
      out += count;
      remaining -= count;
    } else {
      mpJobSet->AddJob(bytes, uint32_t(stored), out, uint32_t(k));
      out += k;
      remaining -= k;
    }
  }

  // No job may still write into the caller's buffer or an entry once this
  // returns, whatever happened.
  if (ok) ok = waitForJobs();
  else mpJobSet->Wait();
  if (!ok) {
    if (head.entry) DropCacheEntry(head.entry);
    if (tail.entry) DropCacheEntry(tail.entry);
    return 0;
  }
  if (head.entry) std::memcpy(head.to, head.entry->mpBuffer + head.from, size_t(head.count));
  if (tail.entry) std::memcpy(tail.to, tail.entry->mpBuffer, size_t(tail.count));
  mPosition += length;
  return length;
}

// ---------------------------------------------------------- KZArchive_File

bool KZArchive_File::Open(const String& name, int, uint32_t flags) {
  SetName(name);
  SetFlags(flags | eFileInArchive | eFileOpenRead);
  return true;
}

FileInterface* KZArchive_File::Clone() {
  auto* copy = new KZArchive_File();
  copy->SetFlags(mFlags);
  copy->SetName(mName);
  copy->SetOwnerDirectory(GetOwnerDirectory());
  copy->mStart = mStart;
  copy->mSize = mSize;
  if (mpArchive) copy->SetLocation(mpArchive, mStart, mSize);
  copy->mPosition = mPosition;
  return copy;
}

KZArchive_File::~KZArchive_File() { SetLocation(nullptr, 0, 0); }

// The archive knows the files that read through it, so its rewrites move
// them and its destruction leaves them reading nothing.
void KZArchive_File::SetLocation(KZArchive* archive, int64_t start, int64_t size) {
  if (mpArchive != archive) {
    if (mpArchive) {
      CriticalSectionLock lock(&mpArchive->mLock);
      mpArchive->mOpenFiles.erase(this);
    }
    if (archive) {
      CriticalSectionLock lock(&archive->mLock);
      archive->mOpenFiles.insert(this);
    }
  }
  mpArchive = archive;
  mStart = start;
  mSize = size;
  mPosition = 0;
}

int32_t KZArchive_File::Seek(int32_t offset, int origin) {
  if (!mpArchive) return 0;
  int64_t position = mPosition;
  if (origin == 0) position = offset;
  else if (origin == 1) position += offset;
  else if (origin == 2) position = mSize - offset;
  mPosition = ToInt32(position);
  return static_cast<int32_t>(mPosition);
}

int32_t KZArchive_File::Read(void* buffer, int32_t n) {
  // Before the start (a negative seek) or at the end there is nothing.
  if (!mpArchive || !buffer || n <= 0 || mPosition < 0 || mPosition >= mSize) return 0;
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(n, mSize - mPosition));
  CriticalSectionLock lock(&mpArchive->mLock);
  mpArchive->SeekData(mStart + mPosition, 0);
  const int32_t got = mpArchive->ReadData(buffer, want);
  mPosition += got;
  return got;
}

bool KZArchive_File::ReadAhead(int32_t offset, int32_t length, int32_t priority) {
  if (!mpArchive) return false;
  CriticalSectionLock lock(&mpArchive->mLock);
  return mpArchive->PrefetchData(mStart + offset, ToInt32(std::min<int64_t>(length, mSize - offset)), priority);
}

bool KZArchive_File::IsStreamOptionAOn() { return !mpArchive || !mpArchive->mbStreamOptionAOff; }
bool KZArchive_File::IsStreamOptionBOn() { return !mpArchive || !mpArchive->mbStreamOptionBOff; }
SymbolCodeTable* KZArchive_File::GetSymbolTable() { return mpArchive ? mpArchive->mpSymbolTable : nullptr; }

bool KZArchive_File::ShouldRetry() {
  FileSysBase* fileSys = FileSysBase::Get();
  return (mFlags & eFileMediaRemovable) && fileSys && fileSys->LastErrorIsMediaError();
}
