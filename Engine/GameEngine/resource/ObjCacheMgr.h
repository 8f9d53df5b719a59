#pragma once
#include "core/LinkedList.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/MetaTypes.h"
#include "resource/HandleObjectInfo.h"

#include <boost/intrusive/set.hpp>
#include <cstdint>
#include <functional>
#include <string_view>

struct MetaClassDescription;
class HandleBase;

// What the cache reads of the world: a monotonic clock, the frame clock's
// frame count, and the memory figures. The default reads the engine: the
// core heap's budget and total, and the video memory the render device
// reports through the hooks below (a budget of 0: VRAM in use counts as
// heap). Tests inject their own.
class ObjCacheEnvironment {
public:
  virtual ~ObjCacheEnvironment() = default;
  virtual double GetSeconds();
  virtual uint32_t GetFrameClockCount();
  virtual uint64_t GetHeapBudget();
  virtual uint64_t GetHeapInUse();
  virtual uint64_t GetVramTotal();
  virtual uint64_t GetVramInUse();
};

// Calls into subsystems above the cache, filled by their owners. Every
// member may stay empty: the headless defaults below then apply.
struct ObjCacheHooks {
  // A full script garbage collection (the script host). Default: nothing.
  std::function<void()> mCollectScriptGarbage;
  // Runs script text outside any script thread, results discarded (the
  // script host). Default: nothing.
  std::function<void(const String&)> mExecuteNoThread;
  // Sets the script host's traced-call switch, answering its old value.
  // Default: always off.
  std::function<bool(bool)> mSetTracedCalls;
  // Asks the movie players to release movies that are not playing.
  // Default: nothing.
  std::function<void()> mReleaseIdleMovies;
  // Whether the render device exists. Default: false (nothing renders, so
  // the loading call never runs).
  std::function<bool()> mRenderDeviceExists;
  // The render resources' video memory and the adapter's budget (the render
  // device). Default: 0 each.
  std::function<uint64_t()> mVramInUse;
  std::function<uint64_t()> mVramTotal;
  // The frame loop's render delay (the count of render frames to skip).
  // Default: 0, and a write does nothing.
  std::function<int()> mGetRenderSkipCount;
  std::function<void(int)> mSetRenderSkipCount;
  // The record of the global preferences handle, and the preference save
  // QuickSave defers to for it (the engine object). Default: no record.
  std::function<HandleObjectInfo*()> mPreferencesRecord;
  std::function<bool(bool)> mSavePreferences;
};

// The resource cache: the one owner of all HandleObjectInfo records. Every
// record is on one record list; records made for a resource name are also
// in the name index: 256 buckets keyed by the top byte of the lower-cased
// name's CRC-32, each a red-black tree in byte-wise name order. Lookups that
// find nothing usable answer the null record: no name, no type, failed and
// non-purgeable, never indexed. There is one cache, named by a global
// pointer while it exists. Main thread only.
class ObjCacheMgr {
public:
  static constexpr int kBucketCount = 256;
  static constexpr uint64_t kHeapLowWater = 32ull << 20; // a heap pass below this much free
  static constexpr uint64_t kHeapTarget = 64ull << 20;   // and frees up to this much
  static constexpr uint64_t kVramLowWater = 14ull << 20;
  static constexpr uint64_t kVramTarget = 32ull << 20;
  static constexpr double kPassInterval = 5.0; // seconds between passes of one kind
  static constexpr int kMaxReclaimTries = 30;
  static constexpr double kLoadingCallDelay = 3.0; // seconds of loading before the call
  static constexpr double kLoadingCallInterval = 0.15;
  static constexpr double kLoadingStretchGap = 0.5;
  static constexpr int kLoadingSkipCount = 4;

  ObjCacheMgr();
  // Shutdown, when it has not run.
  ~ObjCacheMgr();
  ObjCacheMgr(const ObjCacheMgr&) = delete;
  ObjCacheMgr& operator=(const ObjCacheMgr&) = delete;

  static ObjCacheMgr* GetInstance() { return spInstance; }

  // ---- process-wide settings
  static ObjCacheHooks& Hooks();
  // Null restores the default.
  static void SetEnvironment(ObjCacheEnvironment* environment);
  static ObjCacheEnvironment& Environment();

  // ---- frames
  // The frame number accesses stamp into records; the frame loop advances it.
  static int32_t GetFrameNumber() { return sFrameNumber; }
  static void AdvanceFrameNumber() { ++sFrameNumber; }
  // The cache frame number render stamps hold; the render step advances it.
  static int32_t GetCacheFrameNumber() { return sCacheFrameNumber; }
  static void AdvanceCacheFrameNumber() { ++sCacheFrameNumber; }

  // ---- records and the name index
  HandleObjectInfo* GetNullRecord() const { return mpNullRecord; }
  // A new record at the tail of the record list, not indexed.
  HandleObjectInfo* CreateHandleObjectInfo(const String& name, MetaClassDescription* type, void* object);
  // Indexes a record: loadable; loaded with its object attached (SetHandle
  // on the object) or load requested without one; one reference for the
  // cache. A name already indexed leaves the record out of the index. The
  // null record is answered unchanged.
  HandleObjectInfo* AddHandleObjectInfo(HandleObjectInfo* info);
  // A record for the lower-cased name, indexed; callers add names that are
  // not cached.
  HandleObjectInfo* AddCachedObject(const String& name, void* object, MetaClassDescription* type);
  template <class T>
  HandleObjectInfo* AddCachedObject(const String& name, T* object);
  // The indexed record of the name (case folded A-Z), or the null record.
  HandleObjectInfo* FindCachedObject(std::string_view name);
  HandleObjectInfo* FindCachedObject(const String& name) {
    return FindCachedObject(std::string_view(name.data(), name.size()));
  }
  HandleObjectInfo* FindCachedObject(const char* name) { return FindCachedObject(std::string_view(name)); }
  bool IsCached(const String& name) { return FindCachedObject(name) != mpNullRecord; }
  // The record of the name, made (load requested, nothing read) when the
  // name is not cached; the type comes from the name's extension when none
  // is given. The null record for an empty name, a name cached under
  // another type or an extension no type has.
  HandleObjectInfo* FindOrCreateHandleObjectInfo(const String& name, MetaClassDescription* type);
  // Moves an indexed record to a new name (an equal name already indexed
  // leaves it out of the index).
  void RenameCachedObject(const String& oldName, const String& newName);
  // Drops the indexed record of the handle's name from the index.
  void RemoveCachedObject(const HandleBase& handle);
  // Unloads the record when it can, then drops it from the index; it lives
  // on while handles hold it. True.
  bool FlushCachedObject(HandleObjectInfo* info);
  // Empties the handle, then flushes its record.
  void FlushHandle(HandleBase& handle);
  bool UnloadInfo(HandleObjectInfo* info);
  bool UnloadInfoPtr(HandleObjectInfo* info) { return UnloadInfo(info); }
  // Loadable, held by the cache alone, and without object or with one that
  // may go.
  bool IsUnloadable(const HandleObjectInfo* info) const;
  int UnloadAllUnloadable();
  int UnloadAllOfType(MetaClassDescription* type);
  int UnloadAll();
  void ClearNonPurgeableMarks();
  // Frees every listed record nobody refers to, when one has reached 0
  // references since the last call; the count freed.
  int FreeUnreferencedInfos();
  // Flushes records made for names never loaded that only the cache holds,
  // when one has dropped to that since the last call; the count flushed.
  int FlushNeverLoadedInfos();
  int32_t GetRecordCount() const { return mRecordCount; }
  int32_t GetListedRecordCount() const { return mRecords.GetCount(); }
  HandleObjectInfo* GetRecordListHead() const { return mRecords.GetHead(); }

  // ---- iteration and search over the index
  HandleObjectInfo* GetFirstObjectInfo();
  HandleObjectInfo* GetNextObjectInfo();
  // The names of every indexed record matching the mask (case-insensitive
  // wildcards); every name without a mask.
  void CollectCachedObjectNames(Set<String>& names, const String* mask);
  HandleObjectInfo* FindInfoByObject(const void* object);
  bool IsCachedObject(const void* object) { return FindInfoByObject(object) != mpNullRecord; }

  // ---- memory
  // Once per frame: memory management, then freeing unreferenced records.
  void Update();
  void ManageMemory();
  bool ReclaimHeapMemory(uint64_t bytes, int heap, MetaClassDescription* type, bool force);
  bool ReclaimVramMemory(uint64_t bytes, bool force);
  // Reclaims what lies above a ceiling; true when nothing does.
  bool ReclaimHeapAbove(uint64_t ceiling, int heap, MetaClassDescription* type);
  bool ReclaimVramAbove(uint64_t ceiling);
  uint64_t GetHeapBudget();
  uint64_t GetHeapInUse(); // with VRAM in use when there is no VRAM figure
  int64_t GetHeapFree() { return int64_t(GetHeapBudget()) - int64_t(GetHeapInUse()); }
  uint64_t GetVramTotal();
  uint64_t GetVramInUse(); // 0 without a VRAM figure
  int64_t GetVramFree() { return int64_t(GetVramTotal()) - int64_t(GetVramInUse()); }

  // ---- the loading call
  void SetLoadingCall(const String& text);
  void ApplyPendingLoadingCall();
  void ClearLoadingMessage();
  const String& GetLoadingCall() const { return mLoadingCall; }
  void EnableLoadingCall(bool enable) { mLoadingEnable += enable ? 1 : -1; }
  void UpdateWhileLoading();
  // A loading stretch starts again now (the game resuming from a pause
  // must not count the paused time as loading).
  void RestartLoadingTimers();
  void RunLoadingMessage();
  int GetRenderSkipCount();
  void SetRenderSkipCount(int count);

  // The cache's destruction: unloads and flushes everything it can; records
  // handles still hold outlive it and free themselves with their last
  // handle.
  void Shutdown();

private:
  // Byte-wise, a shorter name before a longer one with the same beginning.
  struct NameLess {
    static std::string_view View(const HandleObjectInfo& info) {
      return {info.mObjectName.data(), info.mObjectName.size()};
    }
    bool operator()(const HandleObjectInfo& a, const HandleObjectInfo& b) const { return View(a) < View(b); }
    bool operator()(std::string_view a, const HandleObjectInfo& b) const { return a < View(b); }
    bool operator()(const HandleObjectInfo& a, std::string_view b) const { return View(a) < b; }
  };
  using Bucket = boost::intrusive::set<
      HandleObjectInfo,
      boost::intrusive::member_hook<HandleObjectInfo,
                                    boost::intrusive::set_member_hook<boost::intrusive::optimize_size<true>>,
                                    &HandleObjectInfo::mNameHook>,
      boost::intrusive::constant_time_size<false>, boost::intrusive::compare<NameLess>>;

  Bucket& BucketOf(const HandleObjectInfo& info) { return mBuckets[info.GetHashByte()]; }
  bool Index(HandleObjectInfo* info);
  // Takes the record out of the index when it is the one linked there.
  bool Unindex(HandleObjectInfo* info);
  bool MayUnloadObject(const HandleObjectInfo* info) const;
  // Moves the records a reclaim pass may unload to the head of the record
  // list in eviction order; how many.
  int OrderCandidates(MetaClassDescription* type, bool force, bool vram);
  // Unloads the first n listed records (flushing those only the cache
  // holds) until the figure falls to the target.
  void ReclaimCandidates(int n, uint64_t target, uint64_t (ObjCacheMgr::*inUse)());
  int UnloadAllMatching(MetaClassDescription* type, const char* caller);
  void UnindexAndRelease(HandleObjectInfo* info);
  // Shutdown only: deletes the object of a record marked kCacheOwned.
  static void DeleteOwnedObject(HandleObjectInfo* info);

  static inline ObjCacheMgr* spInstance = nullptr;
  static inline int32_t sFrameNumber = 0;
  static inline int32_t sCacheFrameNumber = 0;

  int32_t mRecordCount = 0;
  Bucket mBuckets[kBucketCount];
  int mIterBucket = 0;
  Bucket::iterator mIterNode;
  bool mbIterAdvanced = false; // the cursor's record left the index: it already points past it
  LinkedList<HandleObjectInfo, 0> mRecords;
  HandleObjectInfo* mpNullRecord = nullptr;
  bool mbShutDown = false;

  int mManageDepth = 0;
  bool mbPassTimesSet = false;
  double mLastHeapPass = 0.0;
  double mLastVramPass = 0.0;

  String mLoadingCall;
  String mPendingLoadingCall;
  bool mbLoadingCallPending = false;
  int mLoadingEnable = 1;
  double mLastLoadingRun = 0.0;
  double mLoadingStretchStart = 0.0;
  bool mbWhileLoadingSeen = false;
  double mPreviousWhileLoading = 0.0;
  uint32_t mPreviousWhileLoadingFrame = 0;
  bool mbRunningLoadingCall = false;
};

template <class T>
HandleObjectInfo* ObjCacheMgr::AddCachedObject(const String& name, T* object) {
  return AddCachedObject(name, object, GetMetaClassDescription<T>());
}
