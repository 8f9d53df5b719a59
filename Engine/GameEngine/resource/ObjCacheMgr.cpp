/*
 * Keeps the named-resource cache: every record (HandleObjectInfo) sits on the list mRecords, and
 * loadable named ones are also indexed in hash buckets by lower-cased name, with the index holding
 * one reference on each. Lookups fold the name, hash it to a bucket and search that bucket by
 * name, and an unknown name gives the shared null record rather than nullptr. Memory passes move
 * unloadable records to the head of the list, oldest first, and unload from there until usage
 * reaches a target. Records left with no references are deleted later by FreeUnreferencedInfos.
 * While loading drags on, a stored text is handed to the mExecuteNoThread hook, and the clock,
 * memory figures and renderer queries come through a replaceable environment and hooks.
 */
#include "resource/ObjCacheMgr.h"

#include "Platform/Time/Clock.h"
#include "core/Checksum.h"
#include "core/ConsoleHook.h"
#include "core/Heap.h"
#include "core/Pool.h"
#include "core/TempBuffer.h"
#include "core/Timer.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "resource/CachedObjectUnload.h"
#include "resource/Handle.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysDirectory.h"

#include <algorithm>
#include <string>

namespace {

// A name folded to lower case (A-Z only), on the stack when it is short.
class FoldedName {
public:
  // Names of up to 128 bytes are folded into mInline; longer ones go into mLong. mView points into
  // whichever buffer was used, so the object is used where it was built.
  explicit FoldedName(std::string_view name) {
    char* out = mInline;
    if (name.size() > sizeof(mInline)) {
      mLong.resize(name.size());
      out = mLong.data();
    }
    for (size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      // Only ASCII A-Z change, so "Door.PROP" becomes "door.prop" and bytes outside that range
      // pass through unchanged.
      out[i] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
    }
    mView = {out, name.size()};
  }
  std::string_view View() const { return mView; }
  // The bucket index is the CRC-32 of the folded name shifted right by kHashShift, so a name and
  // its upper-case spelling land in the same bucket.
  uint32_t Bucket() const { return Crc32Update(0, mView.data(), mView.size()) >> HandleObjectInfo::kHashShift; }
  String ToString() const { return String(mView.data(), mView.size()); }

private:
  char mInline[128];
  std::string mLong;
  std::string_view mView;
};

std::string_view ViewOf(const String& s) { return {s.data(), s.size()}; }

ObjCacheEnvironment gDefaultEnvironment;
// SetEnvironment points this at a replacement; the default object is the fallback.
ObjCacheEnvironment* gEnvironment = &gDefaultEnvironment;

// Installed as the update-while-loading hook. It does nothing once Shutdown has cleared the
// instance.
void UpdateCacheWhileLoading() {
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->UpdateWhileLoading();
}

} // namespace

void UnloadUnusedCachedObject(const String& name) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return;
  // FindCachedObject returns the null record rather than nullptr for an unknown name. The null
  // record carries kLoadFailed and kNonPurgeable, so the test below turns it away.
  HandleObjectInfo* info = cache->FindCachedObject(ViewOf(name));
  constexpr uint32_t kBusy =
      HandleObjectInfo::kLoadFailed | HandleObjectInfo::kLoadInProgress | HandleObjectInfo::kNonPurgeable;
  // The record must be loaded and must not be failed, loading, non-purgeable or locked. It must
  // also still hold an object and must not have been used in the current frame; otherwise the
  // unmount leaves it alone.
  if (info->IsLoadable() && info->IsLoaded() && !(info->mFlags & kBusy) && info->mLockCount <= 0 && info->mpObject &&
      info->mLastUsedFrame != ObjCacheMgr::GetFrameNumber())
    cache->UnloadInfo(info);
}

// ---- environment and hooks

// The engine's clock, which a headless run steps once a frame: the memory
// passes and the loading call then come at the same frame every run.
double ObjCacheEnvironment::GetSeconds() {
  // Counter ticks divided by ticks per second, so the result is in seconds.
  return double(plat::PerformanceCounter()) / double(plat::PerformanceFrequency());
}
uint32_t ObjCacheEnvironment::GetFrameClockCount() { return FrameClock::GetFrameCount(); }
uint64_t ObjCacheEnvironment::GetHeapBudget() { return Heap::GetBudget(); }
uint64_t ObjCacheEnvironment::GetHeapInUse() { return Heap::GetAllocatedBytes(); }
uint64_t ObjCacheEnvironment::GetVramTotal() {
  const auto& hook = ObjCacheMgr::Hooks().mVramTotal;
  // With no hook the total is 0, and elsewhere a total of 0 means VRAM is counted as part of the
  // heap.
  return hook ? hook() : 0;
}
uint64_t ObjCacheEnvironment::GetVramInUse() {
  const auto& hook = ObjCacheMgr::Hooks().mVramInUse;
  return hook ? hook() : 0;
}

ObjCacheHooks& ObjCacheMgr::Hooks() {
  // A function-local static, so hooks can be set before any cache exists and they outlive it.
  static ObjCacheHooks sHooks;
  return sHooks;
}

void ObjCacheMgr::SetEnvironment(ObjCacheEnvironment* environment) {
  // Passing nullptr restores the default environment.
  gEnvironment = environment ? environment : &gDefaultEnvironment;
}

ObjCacheEnvironment& ObjCacheMgr::Environment() { return *gEnvironment; }

// ---- life

ObjCacheMgr::ObjCacheMgr() {
  // Becomes the instance that GetInstance, the unmount hook and the loading hook reach.
  spInstance = this;
  // The null record is built but never indexed, so no name lookup finds it. It stands in for every
  // failed lookup.
  mpNullRecord = CreateHandleObjectInfo(String(), nullptr, nullptr);
  mpNullRecord->ModifyHandleCount(1); // the null record's global handle
  // These flags keep every purge and unload path away from the null record.
  mpNullRecord->mFlags |= HandleObjectInfo::kNonPurgeable | HandleObjectInfo::kLoadFailed;
  SetUpdateWhileLoadingHook(UpdateCacheWhileLoading);
  SetDefaultMetaOperation(eMetaOperation_ExistsResource, MetaOperation_ExistsResource);
  // A file going away takes its loaded, unused resource with it.
  FileSys_Directory::SetUnmountNameHook(UnloadUnusedCachedObject);
}

ObjCacheMgr::~ObjCacheMgr() { Shutdown(); }

void ObjCacheMgr::Shutdown() {
  // Guards against running twice, once explicitly and once from the destructor.
  if (mbShutDown) return;
  mbShutDown = true;
  // Nothing loads from here on, and objects deleted below find no cache.
  if (spInstance == this) spInstance = nullptr;
  // The objects of loadable records are the cache's, also where a flush
  // below leaves one attached (a record that refuses to unload).
  for (HandleObjectInfo* info = mRecords.GetHead(); info; info = info->mpNext)
    if (info->IsLoadable() && info->mpObject) info->mFlags |= HandleObjectInfo::kCacheOwned;
  // MayUnloadObject refuses a record whose mRenderStamp equals sCacheFrameNumber, so the frame
  // number is moved before anything is unloaded.
  AdvanceCacheFrameNumber();
  mpNullRecord->SetPurgeable(false);
  for (HandleObjectInfo* info = mRecords.GetHead(); info;) {
    HandleObjectInfo* next = info->mpNext;
    // Only records whose load failed are flushed here; unloading of the rest is left to UnloadAll.
    if (info->IsLoadable() && !info->IsNonPurgeable() && info->IsFailed()) FlushCachedObject(info);
    info = next;
  }
  ClearNonPurgeableMarks();
  UnloadAll();
  // What is still loaded is locked; the cache owns it all the same.
  for (HandleObjectInfo* info = mRecords.GetHead(); info; info = info->mpNext) {
    if (info->IsLoadable()) info->mFlags |= HandleObjectInfo::kCacheOwned;
    // Deletes the object of every record that now carries kCacheOwned, whether or not it was
    // unloaded.
    DeleteOwnedObject(info);
  }
  for (Bucket& bucket : mBuckets) {
    while (!bucket.empty()) {
      HandleObjectInfo& info = *bucket.begin();
      bucket.erase(bucket.begin());
      // Each record left in the index gives up the reference the index held.
      info.ModifyHandleCount(-1);
    }
  }
  mRecordCount = 0;
  mpNullRecord->ModifyHandleCount(-1);
  mpNullRecord = nullptr;
  // Forces FreeUnreferencedInfos past its early return.
  ++HandleObjectInfo::sUnreferencedCount;
  FreeUnreferencedInfos();
  // Records handles still hold outlive the cache and free themselves with
  // their last reference.
  while (HandleObjectInfo* info = mRecords.GetHead()) {
    mRecords.Remove(info);
    // Survivors are unlinked from the list, which FreeUnreferencedInfos will no longer walk.
    info->mFlags |= HandleObjectInfo::kOrphaned;
  }
}

void ObjCacheMgr::DeleteOwnedObject(HandleObjectInfo* info) {
  if (!(info->mFlags & HandleObjectInfo::kCacheOwned)) return;
  // The flag is cleared first, so a nested call during the delete returns at once.
  info->mFlags &= ~HandleObjectInfo::kCacheOwned;
  void* object = info->mpObject;
  if (!object || !info->mpType) return;
  // Deleted while still attached, so whatever its destructor unlinks (a
  // property set's children) still finds it through its record.
  info->mpType->Delete(object);
  // If the destructor already replaced mpObject, the new pointer is kept.
  if (info->mpObject == object) info->mpObject = nullptr;
  info->mFlags &= ~HandleObjectInfo::kLoaded;
  // The record now looks unloaded and asks for a load, as if it had never been loaded.
  info->mFlags |= HandleObjectInfo::kLoadRequested | HandleObjectInfo::kUnloaded;
}

// ---- records and the index

HandleObjectInfo* ObjCacheMgr::CreateHandleObjectInfo(const String& name, MetaClassDescription* type, void* object) {
  // A new record is only listed; it joins the index through Index.
  auto* info = new HandleObjectInfo(name, type, object);
  mRecords.PushBack(info);
  return info;
}

bool ObjCacheMgr::Index(HandleObjectInfo* info) {
  // insert_unique refuses a second record of the same folded name. mRecordCount counts indexed
  // records, not listed ones.
  if (!BucketOf(*info).insert_unique(*info).second) return false;
  ++mRecordCount;
  return true;
}

bool ObjCacheMgr::Unindex(HandleObjectInfo* info) {
  // A record that is not linked, such as one that lost a rename, is left alone and reports false.
  if (!info->mNameHook.is_linked()) return false;
  Bucket& bucket = BucketOf(*info);
  auto at = bucket.iterator_to(*info);
  // Iteration goes on from the record after the one taken out.
  if (mIterBucket < kBucketCount && &mBuckets[mIterBucket] == &bucket && !mbIterAdvanced && mIterNode == at) {
    ++mIterNode;
    mbIterAdvanced = true;
  }
  bucket.erase(at);
  --mRecordCount;
  return true;
}

void ObjCacheMgr::UnindexAndRelease(HandleObjectInfo* info) {
  // The cache's reference is dropped only if this call actually took the record out of the index.
  if (Unindex(info)) info->ModifyHandleCount(-1);
}

HandleObjectInfo* ObjCacheMgr::AddHandleObjectInfo(HandleObjectInfo* info) {
  // nullptr and the null record are passed straight back without any change.
  if (!info || info == mpNullRecord) return info;
  info->SetLoadable(true);
  if (info->mpObject) {
    info->mFlags |= HandleObjectInfo::kLoaded;
    // The SetHandle meta operation hands the record to the object it already holds.
    if (info->mpType) PerformMetaOperation(info->mpObject, info->mpType, nullptr, eMetaOperation_SetHandle, info);
  } else {
    // With no object yet, the record is marked as wanting a load.
    info->mFlags |= HandleObjectInfo::kLoadRequested;
  }
  // A record left out of the index is not the cache's: nothing would ever
  // drop a reference the cache took on it.
  if (Index(info)) info->ModifyHandleCount(1);
  return info;
}

HandleObjectInfo* ObjCacheMgr::AddCachedObject(const String& name, void* object, MetaClassDescription* type) {
  // The stored name is the folded one, which is what FindCachedObject compares against.
  return AddHandleObjectInfo(CreateHandleObjectInfo(FoldedName(ViewOf(name)).ToString(), type, object));
}

HandleObjectInfo* ObjCacheMgr::FindCachedObject(std::string_view name) {
  const FoldedName folded(name);
  Bucket& bucket = mBuckets[folded.Bucket()];
  auto it = bucket.find(folded.View(), NameLess());
  return it == bucket.end() ? mpNullRecord : &*it;
}

HandleObjectInfo* ObjCacheMgr::FindOrCreateHandleObjectInfo(const String& name, MetaClassDescription* type) {
  if (name.empty()) return mpNullRecord;
  HandleObjectInfo* info = FindCachedObject(ViewOf(name));
  // An existing record of another type is refused with the null record rather than retyped.
  if (info != mpNullRecord) return type && type != info->mpType ? mpNullRecord : info;
  // With no type given, the type comes from the name's extension. A name with an unknown extension
  // gets the null record and no new entry.
  if (!type) type = MetaClassDescription::FindByExtension(name.Extension().c_str());
  if (!type) return mpNullRecord;
  return AddCachedObject(name, nullptr, type);
}

void ObjCacheMgr::RenameCachedObject(const String& oldName, const String& newName) {
  HandleObjectInfo* info = FindCachedObject(ViewOf(oldName));
  if (info == mpNullRecord) return;
  Unindex(info);
  // The record is not loadable while its name changes, and becomes loadable again before it is
  // re-indexed.
  info->SetLoadable(false);
  info->SetObjectName(FoldedName(ViewOf(newName)).ToString());
  info->SetLoadable(true);
  // Onto a taken name the record leaves the index, and with it the cache's
  // reference.
  if (!Index(info)) info->ModifyHandleCount(-1);
}

void ObjCacheMgr::RemoveCachedObject(const HandleBase& handle) {
  HandleObjectInfo* info = FindCachedObject(ViewOf(handle.GetObjectName()));
  if (info == mpNullRecord) return;
  // Loadable is cleared before the unindex, so the record leaves the cache's paths even while
  // handles still hold it.
  info->SetLoadable(false);
  UnindexAndRelease(info);
}

bool ObjCacheMgr::FlushCachedObject(HandleObjectInfo* info) {
  if (!info) return true;
  ConsoleHookPrint(2, nullptr,
                   ("ObjCacheMgr::FlushCachedObject: Flushing " + QuotedName(info->mObjectName) + "\n").c_str());
  // Unload is skipped for a failed record, and for a loadable record that is not loaded, which has
  // nothing to unload.
  if (!info->IsFailed() && !(info->IsLoadable() && !info->IsLoaded())) info->Unload();
  info->SetLoadable(false);
  // After a rename onto a taken name the index holds another record of this
  // name; only this record's own link is undone.
  UnindexAndRelease(info);
  // The result is always true, including when nullptr is passed.
  return true;
}

void ObjCacheMgr::FlushHandle(HandleBase& handle) {
  HandleObjectInfo* info = handle.mpHandleObjectInfo;
  if (!info) return;
  // The cache's reference keeps an indexed record alive meanwhile; a record
  // only the handle held waits for FreeUnreferencedInfos.
  handle.Clear();
  FlushCachedObject(info);
}

bool ObjCacheMgr::UnloadInfo(HandleObjectInfo* info) { return info && info->Unload(); }

bool ObjCacheMgr::MayUnloadObject(const HandleObjectInfo* info) const {
  // The object must not be non-purgeable or loading, must not be locked, and must not have been
  // stamped in the current cache frame.
  return !(info->mFlags & (HandleObjectInfo::kNonPurgeable | HandleObjectInfo::kLoadInProgress)) &&
         info->mLockCount <= 0 && info->mRenderStamp != sCacheFrameNumber;
}

bool ObjCacheMgr::IsUnloadable(const HandleObjectInfo* info) const {
  // A handle count of 1 means only the index's reference is left. A record without an object
  // passes without the other checks.
  return info->IsLoadable() && info->mHandleCount == 1 && (!info->mpObject || MayUnloadObject(info));
}

int ObjCacheMgr::UnloadAllMatching(MetaClassDescription* type, const char* caller) {
  int count = 0;
  for (HandleObjectInfo* info = mRecords.GetHead(); info;) {
    // next is read before the record is touched, and the same walk is used everywhere in this
    // file.
    HandleObjectInfo* next = info->mpNext;
    if (info->IsLoadable() && info->mpObject && MayUnloadObject(info) && (!type || info->mpType == type)) {
      // Counted only when something changed, so repeating until nothing
      // does ends (an object waiting for a reload refuses to unload).
      if (info->mHandleCount == 1) {
        FlushCachedObject(info);
        ++count;
      } else if (info->Unload()) {
        ++count;
      }
    }
    info = next;
  }
  ConsoleHookPrintf(2, nullptr, "%s : Unloaded %d objects\n", caller, count);
  return count;
}

int ObjCacheMgr::UnloadAllUnloadable() { return UnloadAllMatching(nullptr, "ObjCacheMgr::UnloadAllUnloadable"); }

int ObjCacheMgr::UnloadAllOfType(MetaClassDescription* type) {
  return UnloadAllMatching(type, "ObjCacheMgr::UnloadAllOfType");
}

int ObjCacheMgr::UnloadAll() {
  int total = 0;
  for (;;) {
    // Each pass first gives the loading call a chance to run, since unloading everything may take
    // a long time.
    UpdateWhileLoading();
    const int n = UnloadAllUnloadable();
    // Stops on the first pass that changed nothing. Each pass counts only real changes, so the
    // loop ends.
    if (n <= 0) break;
    total += n;
  }
  // Records made for names never loaded go too, whatever the counter says.
  ++HandleObjectInfo::sDroppedToOneCount;
  total += FlushNeverLoadedInfos();
  FreeUnreferencedInfos();
  return total;
}

void ObjCacheMgr::ClearNonPurgeableMarks() {
  AdvanceCacheFrameNumber();
  // Calls SetPurgeable(false) on every loadable record after moving the cache frame number.
  for (HandleObjectInfo* info = mRecords.GetHead(); info; info = info->mpNext)
    if (info->IsLoadable()) info->SetPurgeable(false);
}

int ObjCacheMgr::FreeUnreferencedInfos() {
  // Runs only when sUnreferencedCount is positive, and resets it to zero before the walk.
  if (HandleObjectInfo::sUnreferencedCount <= 0) return 0;
  HandleObjectInfo::sUnreferencedCount = 0;
  int freed = 0;
  for (HandleObjectInfo* info = mRecords.GetHead(); info;) {
    HandleObjectInfo* next = info->mpNext;
    if (info->mHandleCount <= 0 && info != mpNullRecord) {
      // The object goes first while the record is still listed and indexed; then the record leaves
      // both and is freed.
      DeleteOwnedObject(info);
      mRecords.Remove(info);
      Unindex(info);
      delete info;
      ++freed;
    }
    info = next;
  }
  return freed;
}

int ObjCacheMgr::FlushNeverLoadedInfos() {
  // Gated and reset in the same way by sDroppedToOneCount.
  if (HandleObjectInfo::sDroppedToOneCount <= 0) return 0;
  HandleObjectInfo::sDroppedToOneCount = 0;
  int flushed = 0;
  for (HandleObjectInfo* info = mRecords.GetHead(); info;) {
    HandleObjectInfo* next = info->mpNext;
    // The record must be loadable, never loaded, not non-purgeable, held only by the index, and
    // still in the index.
    if (info->IsLoadable() && !(info->mFlags & (HandleObjectInfo::kLoaded | HandleObjectInfo::kNonPurgeable)) &&
        info->mHandleCount == 1 && info->mNameHook.is_linked()) {
      FlushCachedObject(info);
      ++flushed;
    }
    info = next;
  }
  return flushed;
}

// ---- iteration

HandleObjectInfo* ObjCacheMgr::GetFirstObjectInfo() {
  // Iteration follows the buckets in index order, not the list, so reordering the list by memory
  // passes does not affect it.
  mbIterAdvanced = false;
  for (mIterBucket = 0; mIterBucket < kBucketCount; ++mIterBucket) {
    Bucket& bucket = mBuckets[mIterBucket];
    // A bucket is skipped if it is empty or if its first record failed. Only the first record of a
    // bucket is tested here.
    if (bucket.empty() || bucket.begin()->IsFailed()) continue;
    mIterNode = bucket.begin();
    return &*mIterNode;
  }
  return mpNullRecord;
}

HandleObjectInfo* ObjCacheMgr::GetNextObjectInfo() {
  if (mIterBucket >= kBucketCount) return mpNullRecord;
  Bucket& bucket = mBuckets[mIterBucket];
  // After an Unindex step the iterator already sits on the next record, so it is returned without
  // moving.
  if (mbIterAdvanced) mbIterAdvanced = false;
  else if (mIterNode != bucket.end()) ++mIterNode;
  if (mIterNode != bucket.end()) return &*mIterNode;
  // At the end of a bucket, the walk moves on to the first record of the next non-empty bucket.
  while (++mIterBucket < kBucketCount) {
    if (mBuckets[mIterBucket].empty()) continue;
    mIterNode = mBuckets[mIterBucket].begin();
    return &*mIterNode;
  }
  return mpNullRecord;
}

void ObjCacheMgr::CollectCachedObjectNames(Set<String>& names, const String* mask) {
  for (Bucket& bucket : mBuckets)
    for (HandleObjectInfo& info : bucket)
      if (!mask || WildcardMatch(info.mObjectName.c_str(), mask->c_str())) names.insert(info.mObjectName);
}

HandleObjectInfo* ObjCacheMgr::FindInfoByObject(const void* object) {
  // A linear scan over every indexed record. A null object and a miss both give the null record.
  if (object)
    for (Bucket& bucket : mBuckets)
      for (HandleObjectInfo& info : bucket)
        if (info.mpObject == object) return &info;
  return mpNullRecord;
}

// ---- memory

uint64_t ObjCacheMgr::GetHeapBudget() { return Environment().GetHeapBudget(); }

uint64_t ObjCacheMgr::GetHeapInUse() {
  ObjCacheEnvironment& env = Environment();
  // When no separate VRAM total is reported, VRAM in use counts as heap: 300 MB heap plus 50 MB
  // VRAM in use gives 350 MB.
  return env.GetHeapInUse() + (env.GetVramTotal() == 0 ? env.GetVramInUse() : 0);
}

uint64_t ObjCacheMgr::GetVramTotal() { return Environment().GetVramTotal(); }

uint64_t ObjCacheMgr::GetVramInUse() {
  ObjCacheEnvironment& env = Environment();
  // In that same case VRAM use reads as 0, so it is never counted twice.
  return env.GetVramTotal() == 0 ? 0 : env.GetVramInUse();
}

void ObjCacheMgr::Update() {
  // Memory is managed first, so records dropped by that pass are freed in the same update.
  ManageMemory();
  FreeUnreferencedInfos();
}

int ObjCacheMgr::OrderCandidates(MetaClassDescription* type, bool force, bool vram) {
  const int32_t listed = mRecords.GetCount();
  if (listed <= 0) return 0;
  // Sized for every listed record, the most that can qualify.
  TempBuffer buffer(size_t(listed) * sizeof(HandleObjectInfo*));
  auto** candidates = static_cast<HandleObjectInfo**>(buffer.Get());
  int n = 0;
  for (HandleObjectInfo* info = mRecords.GetHead(); info;) {
    HandleObjectInfo* next = info->mpNext;
    // Unless forced, a record must have gone unused for more than one frame. It must also match
    // the type, be loadable, hold an object, be unloadable, and for a VRAM pass hold some VRAM.
    if ((force || sFrameNumber - info->mLastUsedFrame > 1) && (!type || info->mpType == type) && info->IsLoadable() &&
        info->mpObject && MayUnloadObject(info) && (!vram || info->mVramSizeKB > 0)) {
      // Candidates are taken off the list, and they return below in reclaim order.
      mRecords.Remove(info);
      candidates[n++] = info;
    }
    info = next;
  }
  const bool vramAsHeap = GetVramTotal() == 0;
  auto size = [vram, vramAsHeap](const HandleObjectInfo* info) {
    if (vram) return uint32_t(info->mVramSizeKB);
    // Sizes are in KB. Heap size includes VRAM size when VRAM is counted as heap.
    return uint32_t(info->mHeapSizeKB) + (vramAsHeap ? info->mVramSizeKB : 0u);
  };
  std::sort(candidates, candidates + n, [&](const HandleObjectInfo* a, const HandleObjectInfo* b) {
    // Sorted by newest use first, then smallest first. For A (frame 10, 5 KB), B (frame 10, 20 KB)
    // and C (frame 8, 1 KB) the order is A, B, C, and pushing each to the front leaves C, B, A at
    // the head.
    if (a->mLastUsedFrame != b->mLastUsedFrame) return a->mLastUsedFrame > b->mLastUsedFrame;
    return size(a) < size(b);
  });
  // Each goes to the head, so the head ends with the oldest and, within a
  // frame, the largest.
  for (int i = 0; i < n; ++i) mRecords.PushFront(candidates[i]);
  return n;
}

// Expects OrderCandidates to have just put its n records at the head of mRecords.
void ObjCacheMgr::ReclaimCandidates(int n, uint64_t target, uint64_t (ObjCacheMgr::*inUse)()) {
  HandleObjectInfo* info = mRecords.GetHead();
  for (int i = 0; i < n && info; ++i) {
    HandleObjectInfo* next = info->mpNext;
    info->Unload();
    // After the unload, a record held only by the index is flushed as well.
    if (IsUnloadable(info)) FlushCachedObject(info);
    // Usage is read again after every record, so the walk stops as soon as the target is reached.
    if ((this->*inUse)() <= target) break;
    info = next;
  }
  FlushNeverLoadedInfos();
  FreeUnreferencedInfos();
}

bool ObjCacheMgr::ReclaimHeapMemory(uint64_t bytes, int heap, MetaClassDescription* type, bool force) {
  ObjCacheHooks& hooks = Hooks();
  // Idle movies are released and pools trimmed before usage is measured.
  if (hooks.mReleaseIdleMovies) hooks.mReleaseIdleMovies();
  Pool::TrimAll();
  const uint64_t before = GetHeapInUse();
  // The target never goes below zero: with 900 in use and 200 requested it is 700, and with 100
  // requested out of 50 in use it is 0.
  const uint64_t target = before - std::min(before, bytes);
  ReclaimCandidates(OrderCandidates(type, force, false), target, &ObjCacheMgr::GetHeapInUse);
  const uint64_t after = GetHeapInUse();
  ConsoleHookPrintf(0, nullptr, "Reclaimed %lld bytes from heap %d (%llu bytes requested) : \n",
                    (long long)(int64_t(before) - int64_t(after)), heap, (unsigned long long)bytes);
  if (after > target) ConsoleHookPrint(0, nullptr, "Failed to reclaim requested memory!\n");
  // True only when usage ended strictly below the target.
  return after < target;
}

bool ObjCacheMgr::ReclaimVramMemory(uint64_t bytes, bool force) {
  const uint64_t before = GetVramInUse();
  const uint64_t target = before - std::min(before, bytes);
  ReclaimCandidates(OrderCandidates(nullptr, force, true), target, &ObjCacheMgr::GetVramInUse);
  const uint64_t after = GetVramInUse();
  ConsoleHookPrintf(0, nullptr, "Reclaimed %lld bytes of vram (%llu bytes requested) : \n",
                    (long long)(int64_t(before) - int64_t(after)), (unsigned long long)bytes);
  if (after > target) ConsoleHookPrint(0, nullptr, "Failed to reclaim requested vram!\n");
  return after < target;
}

bool ObjCacheMgr::ReclaimHeapAbove(uint64_t ceiling, int heap, MetaClassDescription* type) {
  const uint64_t inUse = GetHeapInUse();
  return inUse > ceiling ? ReclaimHeapMemory(inUse - ceiling, heap, type, false) : true;
}

bool ObjCacheMgr::ReclaimVramAbove(uint64_t ceiling) {
  const uint64_t inUse = GetVramInUse();
  // With no separate VRAM total there is nothing to reclaim, and the call reports true.
  return GetVramTotal() != 0 && inUse > ceiling ? ReclaimVramMemory(inUse - ceiling, false) : true;
}

void ObjCacheMgr::ManageMemory() {
  // Re-entry, for example through the loading hook during a reclaim, returns at once.
  if (mManageDepth > 0) return;
  ++mManageDepth;
  const double now = Environment().GetSeconds();
  if (!mbPassTimesSet) {
    mbPassTimesSet = true;
    // The first call only sets the pass times, so no pass runs until kPassInterval has elapsed.
    mLastHeapPass = mLastVramPass = now;
  }
  if (GetHeapFree() < int64_t(kHeapLowWater) && now - mLastHeapPass > kPassInterval) {
    if (Hooks().mCollectScriptGarbage) Hooks().mCollectScriptGarbage();
    ConsoleHookPrintf(0, nullptr, "ObjCacheMgr::ManageMemory: Freeing memory on frame %d...\n", int(sFrameNumber));
    // At most kMaxReclaimTries tries of kHeapTarget bytes each. The loop stops once free memory
    // reaches the target, use falls below it, a try succeeds, or a try frees nothing.
    for (int tries = 0; tries < kMaxReclaimTries && GetHeapFree() < int64_t(kHeapTarget); ++tries) {
      const uint64_t before = GetHeapInUse();
      if (before < kHeapTarget) break;
      if (ReclaimHeapMemory(kHeapTarget, -1, nullptr, false)) break;
      if (GetHeapInUse() == before) {
        ConsoleHookPrint(0, nullptr, "Failed in attempt to reclaim memory.\n");
        break;
      }
    }
    mLastHeapPass = now;
  }
  // VRAM passes run only when a separate VRAM total is reported, and on their own interval.
  if (GetVramTotal() > 0 && GetVramFree() < int64_t(kVramLowWater) && now - mLastVramPass > kPassInterval) {
    ConsoleHookPrintf(0, nullptr, "ObjCacheMgr::ManageMemory: Freeing vram on frame %d...\n", int(sFrameNumber));
    if (GetVramFree() < int64_t(kVramTarget)) {
      for (int tries = 0; tries < kMaxReclaimTries; ++tries) {
        const uint64_t before = GetVramInUse();
        if (before < kVramTarget) break;
        if (ReclaimVramMemory(kVramTarget, false)) break;
        if (GetVramInUse() == before) {
          ConsoleHookPrint(0, nullptr, "Failed in attempt to reclaim VRAM.\n");
          break;
        }
        if (GetVramFree() >= int64_t(kVramTarget)) break;
      }
    }
    mLastVramPass = now;
  }
  // Runs on every call, even when neither pass was due.
  FlushNeverLoadedInfos();
  --mManageDepth;
}

// ---- the loading call

int ObjCacheMgr::GetRenderSkipCount() {
  ObjCacheHooks& hooks = Hooks();
  // Without the hook the count reads as 0.
  return hooks.mGetRenderSkipCount ? hooks.mGetRenderSkipCount() : 0;
}

void ObjCacheMgr::SetRenderSkipCount(int count) {
  ObjCacheHooks& hooks = Hooks();
  if (hooks.mSetRenderSkipCount) hooks.mSetRenderSkipCount(count);
}

void ObjCacheMgr::SetLoadingCall(const String& text) {
  // Setting or clearing the call restarts its interval, so RunLoadingMessage waits a full
  // kLoadingCallInterval afterwards.
  mLastLoadingRun = Environment().GetSeconds();
  if (!mLoadingCall.empty() && text.empty()) {
    // The old call stays until the next render starts.
    mPendingLoadingCall = String();
    mbLoadingCallPending = true;
    return;
  }
  // While a clear is pending, a new text goes to the pending slot, so ApplyPendingLoadingCall
  // installs it.
  if (mbLoadingCallPending) mPendingLoadingCall = text;
  else mLoadingCall = text;
  // Raises the render skip count to at least kLoadingSkipCount and never lowers it.
  SetRenderSkipCount(std::max(GetRenderSkipCount(), kLoadingSkipCount));
}

void ObjCacheMgr::ApplyPendingLoadingCall() {
  if (!mbLoadingCallPending) return;
  mLoadingCall = mPendingLoadingCall;
  mbLoadingCallPending = false;
}

void ObjCacheMgr::ClearLoadingMessage() {
  mLoadingCall = String();
  mPendingLoadingCall = String();
  // Drops both the current and the pending call, so nothing is applied later.
  mbLoadingCallPending = false;
}

void ObjCacheMgr::RestartLoadingTimers() {
  const double now = Environment().GetSeconds();
  // A new loading stretch starts now, and kLoadingCallDelay is measured from here.
  mLoadingStretchStart = now;
  mPreviousWhileLoading = now;
}

void ObjCacheMgr::UpdateWhileLoading() {
  ObjCacheHooks& hooks = Hooks();
  // Without a render device, or the hook that reports one, nothing is tracked.
  if (!hooks.mRenderDeviceExists || !hooks.mRenderDeviceExists()) return;
  ObjCacheEnvironment& env = Environment();
  const double now = env.GetSeconds();
  const uint32_t frame = env.GetFrameClockCount();
  // A new stretch starts on the first call, or when the frame clock has moved and more than
  // kLoadingStretchGap seconds passed since the last call. Calls within one frame therefore extend
  // the stretch.
  if (!mbWhileLoadingSeen || (frame != mPreviousWhileLoadingFrame && now - mPreviousWhileLoading > kLoadingStretchGap))
    mLoadingStretchStart = now;
  mbWhileLoadingSeen = true;
  mPreviousWhileLoading = now;
  mPreviousWhileLoadingFrame = frame;
  // The call runs once the stretch has lasted kLoadingCallDelay, a call is set, loading is
  // enabled, and the thread's temporary buffer is free.
  if (now - mLoadingStretchStart >= kLoadingCallDelay && !mLoadingCall.empty() && mLoadingEnable != 0 &&
      !ThreadTempBuffer::IsInUse())
    RunLoadingMessage();
}

void ObjCacheMgr::RunLoadingMessage() {
  // Guards against the call re-entering itself through the loading hook.
  if (mbRunningLoadingCall) return;
  ObjCacheEnvironment& env = Environment();
  const double since = env.GetSeconds() - mLastLoadingRun;
  // Throttled to once per kLoadingCallInterval. If the clock went backwards, since is negative and
  // the call runs.
  if (since >= 0.0 && since <= kLoadingCallInterval) return;
  mbRunningLoadingCall = true;
  ObjCacheHooks& hooks = Hooks();
  // Traced calls are turned off for the call and put back to their earlier state afterwards.
  const bool traced = hooks.mSetTracedCalls ? hooks.mSetTracedCalls(false) : false;
  const int skip = GetRenderSkipCount();
  // Rendering is not skipped during the call. Afterwards the skip count is the largest of the
  // current count, the saved one and kLoadingSkipCount.
  SetRenderSkipCount(0);
  // A copy: the call may set another.
  const String call = mLoadingCall;
  if (hooks.mExecuteNoThread) hooks.mExecuteNoThread(call);
  if (hooks.mSetTracedCalls) hooks.mSetTracedCalls(traced);
  // The interval restarts when the call ends, not when it began.
  mLastLoadingRun = env.GetSeconds();
  SetRenderSkipCount(std::max({GetRenderSkipCount(), skip, kLoadingSkipCount}));
  mbRunningLoadingCall = false;
}
