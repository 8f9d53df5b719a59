#pragma once
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/String.h"

#include <boost/intrusive/set_hook.hpp>
#include <cstdint>
#include <cstring>

struct MetaClassDescription;
class HandleBase;

// The cache record of one named resource: its name, its type, the object
// while it is loaded, the counts of the handles and locks that hold it, its
// state and the memory its object uses. Handles point at records; the
// resource cache (ObjCacheMgr) creates them, indexes them by name and frees
// them once nothing refers to them. Main thread only.
class HandleObjectInfo : public ListNode<HandleObjectInfo, 0> {
public:
  static constexpr char kMetaTypeName[] = "class HandleObjectInfo";

  // mFlags.
  static constexpr uint32_t kNonPurgeable = 0x1; // the cache never unloads the object
  static constexpr uint32_t kLoadable = 0x2;     // indexed by the cache: has a loader
  static constexpr uint32_t kLoadRequested = 0x1000;
  static constexpr uint32_t kLoadFailed = 0x2000;
  static constexpr uint32_t kLoaded = 0x4000;
  static constexpr uint32_t kUnloaded = 0x8000; // reload on the next access
  static constexpr uint32_t kLoadOnAccess = kLoadRequested | kUnloaded;
  static constexpr uint32_t kLoadInProgress = 0x10000;
  static constexpr uint32_t kDetached = 0x20000; // a record without loader lost its object
  static constexpr uint32_t kExists = 0x40000;
  // Not a stored state: the cache that made the record is gone, so the
  // record frees itself when its last reference goes.
  static constexpr uint32_t kOrphaned = 0x100000;
  // Not a stored state: while the cache shuts down, the object is the
  // cache's to delete.
  static constexpr uint32_t kCacheOwned = 0x200000;
  static constexpr uint32_t kLoadStateBits = kLoadRequested | kLoadFailed | kLoaded | kUnloaded | kExists;
  static constexpr uint32_t kHashShift = 24; // bits 24-31: the name's bucket
  static constexpr uint32_t kHashMask = 0xFF000000u;

  HandleObjectInfo(const String& name, MetaClassDescription* type, void* object);
  HandleObjectInfo(const HandleObjectInfo&) = delete;
  HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

  static Pool& GetPool();
  // Zeroed: the name hook keeps its node colour in bit 0 of its parent
  // pointer and its constructor leaves that bit as the memory had it, so
  // on pool memory never written before, checking whether the record is
  // indexed would read an undefined bit (masked off, but memory checkers
  // cannot tell).
  static void* operator new(size_t n) {
    void* p = PoolOperatorNew(GetPool(), n);
    if (p) std::memset(p, 0, n);
    return p;
  }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
  static void InitMetaClassDescription(MetaClassDescription& description);

  const String& GetObjectName() const { return mObjectName; }
  // Stores the name and its bucket byte (bits 24-31 of its CRC-32).
  void SetObjectName(const String& name);
  uint32_t GetHashByte() const { return mFlags >> kHashShift; }
  void* GetObject() const { return mpObject; }
  MetaClassDescription* GetTypeDescription() const { return mpType; }
  bool IsLoadable() const { return mFlags & kLoadable; }
  bool IsLoaded() const { return mFlags & kLoaded; }
  bool IsFailed() const { return mFlags & kLoadFailed; }
  bool IsNonPurgeable() const { return mFlags & kNonPurgeable; }
  bool IsHandle(const HandleBase& handle) const;

  // Counting: records that reach 0 references and records left with the
  // cache's reference alone while never loaded are counted for the cache,
  // which frees or flushes them on its next pass.
  void ModifyHandleCount(int delta);
  // The new count. Leaving 0 runs the object's Lock operation (27),
  // returning to 0 its Unlock (26); without an object neither runs.
  int ModifyLockCount(int delta);
  // Attaches the object (a loadable record first runs the object's SetHandle
  // operation with itself, then Lock when it is locked) or detaches it.
  void SetHandleObjectPointer(void* object);
  // True sets the non-purgeable mark (kNonPurgeable), false clears it.
  void SetPurgeable(bool nonPurgeable);
  void SetLoadable(bool loadable);
  // (bytes + 1023) / 1024, at most 0xFFFF.
  void SetHeapSizeKB(uint64_t bytes) { mHeapSizeKB = SizeInKB(bytes); }
  void SetVramSizeKB(uint64_t bytes) { mVramSizeKB = SizeInKB(bytes); }
  static uint16_t SizeInKB(uint64_t bytes) {
    return uint16_t(bytes >= 0xFFFFull * 1024 ? 0xFFFF : (bytes + 1023) / 1024);
  }
  void StampLastUsed(); // the cache's current frame number
  // The renderer's use this frame: the object stays while the cache frame
  // number is the one stamped.
  void StampRender();

  // Marks the record to be loaded again on its next access.
  void RequestLoad();
  // RequestLoad, then a load from the name given (the record's own name when
  // it is empty). True whatever the load gives.
  bool Load(const String& name);
  // Loads the resource when the record has a loader and is neither loaded
  // nor failed: the type's Load (25) on the requested name, or on the
  // record's own name when that is empty; with a requested name then
  // SetObjectName (22) on the object. False when the load fails, has failed
  // before, or is already running (a resource that needs itself).
  bool EnsureIsLoaded(const String& requestedName);
  // Deletes the object so the next access loads it again; refuses (false)
  // objects that are locked, non-purgeable, stamped by this render, failed
  // or waiting for a load.
  bool Unload();
  // Writes the object back to the file it came from.
  bool QuickSave();
  // Whether the file is there (the type's ExistsResource, 44); marks the
  // record failed when it is not.
  bool ExistsResource();
  // Loaded: true; failed: false; otherwise whether the file is there.
  bool IsAvailable();
  // Marks the record failed when its name's extension (1 to 5 characters)
  // is not its type's.
  bool CheckExtension();

  // Fields in this order: list links (the base), name-index hook, name,
  // object, type, flags, frames, counts, sizes.
  boost::intrusive::set_member_hook<boost::intrusive::optimize_size<true>> mNameHook;
  String mObjectName; // lower case when indexed
  void* mpObject = nullptr;
  MetaClassDescription* mpType = nullptr;
  uint32_t mFlags = 0;
  int32_t mLastUsedFrame = -1;
  // No cache frame is ever -1, so a fresh record is not "in use by the
  // renderer".
  int32_t mRenderStamp = -1;
  int32_t mHandleCount = 0;
  int32_t mLockCount = 0;
  uint16_t mHeapSizeKB = 0;
  uint16_t mVramSizeKB = 0;
  int32_t mScriptReferences = 0;

  // The cache's counters (reset by the cache when it acts on them).
  static inline int32_t sUnreferencedCount = 0;
  static inline int32_t sDroppedToOneCount = 0;
};

struct MetaMemberDescription;
// The default ExistsResource (44), which the cache installs: a name holding
// '*' or '?' is absent, any other is asked of the file system
// (ExistsResourceRecord, meta/MetaDefaultOperations.h).
int MetaOperation_ExistsResource(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                 void* userData);
