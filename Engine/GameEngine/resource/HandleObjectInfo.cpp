#include "resource/HandleObjectInfo.h"

#include "core/ConsoleHook.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "resource/ObjCacheMgr.h"

HandleObjectInfo::HandleObjectInfo(const String& name, MetaClassDescription* type, void* object)
    : mObjectName(name), mpObject(object), mpType(type) {}

Pool& HandleObjectInfo::GetPool() { return DeclareClassPool<HandleObjectInfo>("HandleObjectInfo", 8192, 1024); }

void HandleObjectInfo::ModifyHandleCount(int delta) { mHandleCount += delta; }

int HandleObjectInfo::ModifyLockCount(int delta) {
  const int32_t before = mLockCount;
  mLockCount += delta;
  if (mpObject && mpType) {
    if (before <= 0 && mLockCount > 0)
      PerformMetaOperation(mpObject, mpType, nullptr, eMetaOperation_Lock, this);
    else if (before > 0 && mLockCount <= 0)
      PerformMetaOperation(mpObject, mpType, nullptr, eMetaOperation_Unlock, this);
  }
  return mLockCount;
}

void HandleObjectInfo::SetHandleObjectPointer(void* object) {
  if (object == mpObject) return;
  if (object && IsLoadable() && mpType) {
    PerformMetaOperation(object, mpType, nullptr, eMetaOperation_SetHandle, this);
    if (mLockCount > 0) PerformMetaOperation(object, mpType, nullptr, eMetaOperation_Lock, this);
  }
  mpObject = object;
  if (!object && !IsLoadable()) mFlags |= kDetached;
}

void HandleObjectInfo::SetPurgeable(bool nonPurgeable) {
  if (nonPurgeable) mFlags |= kNonPurgeable;
  else mFlags &= ~kNonPurgeable;
}

void HandleObjectInfo::SetLoadable(bool loadable) {
  if (loadable) mFlags |= kLoadable;
  else mFlags &= ~kLoadable;
}

void HandleObjectInfo::StampLastUsed() { mLastUsedFrame = ObjCacheMgr::GetFrameNumber(); }

bool HandleObjectInfo::EnsureIsLoaded(const String& requestedName) {
  if (mFlags & kLoadInProgress) return false;
  if (!IsLoadable()) return true;
  if (mFlags & kLoadFailed) return false;
  StampLastUsed();
  if (mFlags & kLoaded) return true;
  // Without a cache (engine start-up or shutdown) nothing loads.
  if (!ObjCacheMgr::GetInstance() || !mpType) return false;

  mFlags |= kLoadInProgress;
  mFlags &= ~(kLoadRequested | kLoadFailed | kLoaded | kUnloaded | kExists);
  if (void* stale = mpObject) {
    SetHandleObjectPointer(nullptr);
    mpType->Delete(stale);
  }
  MetaLoadRecord load;
  load.mName = requestedName.empty() ? mObjectName : requestedName;
  const int result = PerformMetaOperation(nullptr, mpType, nullptr, eMetaOperation_Load, &load);
  if (result != eMetaOpFailed && load.mbLoaded && load.mpObject) {
    mFlags |= kLoaded | kExists;
    SetHandleObjectPointer(load.mpObject);
    PerformMetaOperation(load.mpObject, mpType, nullptr, eMetaOperation_SetObjectName, &mObjectName);
    ConsoleHookPrint(2, "Cache", ("Loaded: " + mObjectName + "\n").c_str());
  } else {
    // An object the load made before it failed is not kept.
    if (load.mpObject) mpType->Delete(load.mpObject);
    mFlags |= kLoadFailed;
    ConsoleHookPrint(1, "Cache", ("Failed to load: " + mObjectName + "\n").c_str());
  }
  mFlags &= ~kLoadInProgress;
  return !(mFlags & kLoadFailed);
}
