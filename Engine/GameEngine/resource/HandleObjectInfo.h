#pragma once
#include <cstdint>

#include <boost/intrusive/set_hook.hpp>

#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/String.h"

struct MetaClassDescription;

// The cache record of one named resource: its name, its type, the object
// while it is loaded, the counts of the handles and locks that hold it, and
// its state. Handles point at records; the resource cache (ObjCacheMgr)
// creates them, indexes them by name and frees them once nothing refers to
// them. Main thread only.
class HandleObjectInfo : public ListNode<HandleObjectInfo, 0> {
public:
  // mFlags.
  static constexpr uint32_t kNonPurgeable = 0x1;  // the cache never unloads the object
  static constexpr uint32_t kLoadable = 0x2;      // indexed by the cache: has a loader
  static constexpr uint32_t kLoadRequested = 0x1000;
  static constexpr uint32_t kLoadFailed = 0x2000;
  static constexpr uint32_t kLoaded = 0x4000;
  static constexpr uint32_t kUnloaded = 0x8000;
  static constexpr uint32_t kLoadOnAccess = kLoadRequested | kUnloaded;
  static constexpr uint32_t kLoadInProgress = 0x10000;
  static constexpr uint32_t kDetached = 0x20000;  // a record without loader lost its object
  static constexpr uint32_t kExists = 0x40000;

  HandleObjectInfo(const String& name, MetaClassDescription* type, void* object);
  HandleObjectInfo(const HandleObjectInfo&) = delete;
  HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  const String& GetObjectName() const { return mObjectName; }
  void SetObjectName(const String& name) { mObjectName = name; }
  void* GetObject() const { return mpObject; }
  MetaClassDescription* GetTypeDescription() const { return mpType; }
  bool IsLoadable() const { return mFlags & kLoadable; }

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
  void StampLastUsed();  // the cache's current frame number

  // Loads the resource when the record has a loader and is neither loaded
  // nor failed: the type's Load (25) on the requested name, or on the
  // record's own name when that is empty, then SetObjectName (22) on the
  // object. False when the load fails, has failed before, or is already
  // running (a resource that needs itself).
  bool EnsureIsLoaded(const String& requestedName);

  String mObjectName;  // lower case when indexed
  void* mpObject = nullptr;
  MetaClassDescription* mpType = nullptr;
  uint32_t mFlags = 0;
  int32_t mLastUsedFrame = -1;
  int32_t mHandleCount = 0;
  int32_t mLockCount = 0;

  // The cache's name index.
  boost::intrusive::set_member_hook<boost::intrusive::optimize_size<true>> mNameHook;
};
