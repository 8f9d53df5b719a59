/*
 * Implements the cache record's behaviour: counting the handles and locks that hold it, attaching
 * and detaching its object, loading, unloading and saving the resource, checking that its file
 * exists, and the record's own reflected description. Handles change the counts; EnsureIsLoaded
 * runs the type's Load operation and attaches the result through SetHandleObjectPointer, and
 * Unload reverses that. The flags word holds the load state in its low bits and the name's bucket
 * byte in bits 24-31. Both have to stay consistent with each other, so every state change goes
 * through these methods.
 */
#include "resource/HandleObjectInfo.h"

#include "core/Checksum.h"
#include "core/ConsoleHook.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/Handle.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"

HandleObjectInfo::HandleObjectInfo(const String& name, MetaClassDescription* type, void* object)
    : mpObject(object), mpType(type) {
  SetObjectName(name);
}

// The block size is the record's own size; the chunk sizes serve the few
// thousand names a game touches before the pool has to grow.
Pool& HandleObjectInfo::GetPool() { return DeclareClassPool<HandleObjectInfo>("HandleObjectInfo", 8192, 1024); }

void HandleObjectInfo::SetObjectName(const String& name) {
  mObjectName = name;
  // Only the top byte of the CRC-32 is kept and the lower flag bits are preserved. For example, a
  // CRC of 0xAB12CD34 sets bits 24-31 to 0xAB.
  const uint32_t crc = Crc32Update(0, mObjectName.data(), mObjectName.size());
  mFlags = (mFlags & ~kHashMask) | (crc & kHashMask);
}

bool HandleObjectInfo::IsHandle(const HandleBase& handle) const { return handle.mpHandleObjectInfo == this; }

void HandleObjectInfo::ModifyHandleCount(int delta) {
  mHandleCount += delta;
  // This only fires on a decrement that leaves one reference, for example going from 2 to 1, on a
  // loadable record that is neither loaded nor non-purgeable.
  if (mHandleCount == 1 && delta < 0 && IsLoadable() && !(mFlags & (kLoaded | kNonPurgeable))) ++sDroppedToOneCount;
  // An orphaned record deletes itself here, so callers must not touch it after a decrement that
  // may reach zero.
  if (mHandleCount == 0) {
    ++sUnreferencedCount;
    // The cache that would free the record is gone.
    if (mFlags & kOrphaned) delete this;
  }
}

int HandleObjectInfo::ModifyLockCount(int delta) {
  const int32_t before = mLockCount;
  mLockCount += delta;
  if (mpObject && mpType) {
    // Only crossings of zero run an operation. Going from 0 to 1 runs Lock, 1 to 2 runs nothing,
    // and 1 to 0 runs Unlock. A record without an object defers Lock until SetHandleObjectPointer
    // attaches one.
    if (before <= 0 && mLockCount > 0) PerformMetaOperation(mpObject, mpType, nullptr, eMetaOperation_Lock, this);
    else if (before > 0 && mLockCount <= 0)
      PerformMetaOperation(mpObject, mpType, nullptr, eMetaOperation_Unlock, this);
  }
  return mLockCount;
}

void HandleObjectInfo::SetHandleObjectPointer(void* object) {
  // Returning early on the same pointer keeps SetHandle and Lock from running twice on one object.
  if (object == mpObject) return;
  if (object && IsLoadable() && mpType) {
    PerformMetaOperation(object, mpType, nullptr, eMetaOperation_SetHandle, this);
    // An object attached to an already locked record gets Lock now, so its state matches the
    // count.
    if (mLockCount > 0) PerformMetaOperation(object, mpType, nullptr, eMetaOperation_Lock, this);
  }
  mpObject = object;
  // A record with no loader cannot bring its object back, so losing the object marks it detached.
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

void HandleObjectInfo::StampRender() {
  mLastUsedFrame = ObjCacheMgr::GetFrameNumber();
  mRenderStamp = ObjCacheMgr::GetCacheFrameNumber();
}

void HandleObjectInfo::RequestLoad() {
  // This clears kLoaded and kLoadFailed as well, so the next EnsureIsLoaded loads again.
  // kLoadInProgress is not among these bits and is left as it is.
  mFlags &= ~kLoadStateBits;
  mFlags |= kLoadRequested;
}

bool HandleObjectInfo::Load(const String& name) {
  RequestLoad();
  EnsureIsLoaded(name);
  return true;
}

bool HandleObjectInfo::EnsureIsLoaded(const String& requestedName) {
  // This guards against re-entry: a resource whose load reaches its own record gets false instead
  // of recursing.
  if (mFlags & kLoadInProgress) return false;
  if (!IsLoadable()) return true;
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  // Memory is only managed when a load may follow. Loaded or failed records skip it.
  if (cache && !(mFlags & (kLoadFailed | kLoaded))) cache->ManageMemory();
  if (mFlags & kLoadFailed) return false;
  StampLastUsed();
  if (mFlags & kLoaded) return true;
  // Without a cache (engine start-up or shutdown) nothing loads.
  if (!cache || !mpType) return false;

  // The in-progress flag is set before UpdateWhileLoading, so any access that reaches this record
  // during that call is refused.
  mFlags |= kLoadInProgress;
  cache->UpdateWhileLoading();
  mFlags &= ~kLoadStateBits;
  // The stale object is detached before it is deleted, so the record never points at freed memory.
  if (void* stale = mpObject) {
    SetHandleObjectPointer(nullptr);
    mpType->Delete(stale);
  }
  MetaLoadRecord load;
  load.mName = requestedName.empty() ? mObjectName : requestedName;
  const int result = PerformMetaOperation(nullptr, mpType, nullptr, eMetaOperation_Load, &load);
  // Success needs all three: an operation that did not fail, the loaded flag, and an object.
  if (result != eMetaOpFailed && load.mbLoaded && load.mpObject) {
    mFlags |= kLoaded | kExists;
    // Sizes are rounded up to whole KB, so 1500 bytes stores 2. VRAM starts at 0.
    SetHeapSizeKB(load.mHeapBytes);
    SetVramSizeKB(0);
    SetHandleObjectPointer(load.mpObject);
    // Only an explicit name triggers this, so the object takes the record's name rather than the
    // name of the file it was read from.
    if (!requestedName.empty())
      PerformMetaOperation(load.mpObject, mpType, nullptr, eMetaOperation_SetObjectName, &mObjectName);
    ConsoleHookPrint(2, "Cache", ("Loaded: " + EscapedName(mObjectName) + "\n").c_str());
  } else {
    // An object the load made before it failed is not kept.
    if (load.mpObject) mpType->Delete(load.mpObject);
    mFlags |= kLoadFailed;
    ConsoleHookPrint(1, "Cache", ("Failed to load: " + EscapedName(mObjectName) + "\n").c_str());
  }
  mFlags &= ~kLoadInProgress;
  return !(mFlags & kLoadFailed);
}

bool HandleObjectInfo::Unload() {
  // A render stamp equal to the current cache frame means the renderer used the object this frame.
  if (!mpObject || mLockCount > 0 || mRenderStamp == ObjCacheMgr::GetCacheFrameNumber() ||
      (mFlags & (kNonPurgeable | kLoadRequested | kLoadFailed)))
    return false;
  ConsoleHookPrintf(2, nullptr, "HandleObjectInfo::Unload : Unloading: %s (%d frames old.)\n",
                    EscapedName(mObjectName).c_str(), int(ObjCacheMgr::GetFrameNumber() - mLastUsedFrame));
  mFlags &= ~kLoaded;
  // These two bits are kLoadOnAccess, so the next access loads the resource again.
  mFlags |= kLoadRequested | kUnloaded;
  StampLastUsed();
  void* object = mpObject;
  SetHandleObjectPointer(nullptr);
  if (mpType) mpType->Delete(object);
  return true;
}

bool HandleObjectInfo::QuickSave() {
  // A failed or unloaded loadable record tries a load before saving.
  if ((mFlags & kLoadFailed) || (IsLoadable() && !(mFlags & kLoaded))) EnsureIsLoaded(String());
  FileSysBase* files = FileSysBase::Get();
  String path = mObjectName;
  // Only names the file system accepts as qualified paths are written.
  if (!files || !files->IsQualifiedPath(path)) {
    ConsoleHookPrint(
        0, "FileSystem",
        ("HandleObjectInfo::QuickSave: No file named " + QuotedName(mObjectName) + " could be found!\n").c_str());
    return false;
  }
  ObjCacheHooks& hooks = ObjCacheMgr::Hooks();
  // The preferences record is saved through the cache hook, not through serialization.
  if (hooks.mPreferencesRecord && hooks.mPreferencesRecord() == this) {
    if (!hooks.mSavePreferences || !hooks.mSavePreferences(true)) return false;
    ConsoleHookPrint(0, "FileSystem",
                     ("HandleObjectInfo::QuickSave: Saved to " + QuotedName(mObjectName) + ".\n").c_str());
    return true;
  }
  if (!mpType) return false;
  // Without an object (its load failed) there is nothing to write: an
  // empty stream would replace the file that is there.
  const HandleBase access(this);
  void* object = access.GetHandleObjectPointer();
  if (!object) return false;
  MetaStream stream;
  if (!stream.Open(mObjectName, eMetaStreamMode_Write, 0)) return false;
  PerformMetaOperation(object, mpType, nullptr, eMetaOperation_Serialize, &stream);
  // The result is whatever the stream's Close reports.
  return stream.Close();
}

bool HandleObjectInfo::ExistsResource() {
  // An empty name counts as absent without asking anyone.
  if (mObjectName.empty()) return false;
  ExistsResourceRecord record{mObjectName, false};
  // The type's own operation is used when there is a type, and the default one otherwise.
  if (mpType) PerformMetaOperation(nullptr, mpType, nullptr, eMetaOperation_ExistsResource, &record);
  else MetaOperation_ExistsResource(nullptr, nullptr, nullptr, &record);
  if (record.mbFound) {
    mFlags |= kExists;
    return true;
  }
  mFlags &= ~kExists;
  // Absence also marks the record failed, so later EnsureIsLoaded calls refuse it.
  mFlags |= kLoadFailed;
  return false;
}

bool HandleObjectInfo::IsAvailable() {
  if (mFlags & kLoaded) return true;
  if (mFlags & kLoadFailed) return false;
  FileSysBase* files = FileSysBase::Get();
  return files && files->ExistsFile(mObjectName);
}

bool HandleObjectInfo::CheckExtension() {
  if (!mpType || !mpType->mpFileExtension) return true;
  const String extension = mObjectName.Extension();
  // Extensions outside 1 to 5 characters are not checked; a 7-character extension passes whatever
  // the type's is.
  if (extension.size() < 1 || extension.size() > 5 || extension == mpType->mpFileExtension) return true;
  // Clearing the state bits first leaves failed as the only state.
  mFlags &= ~kLoadStateBits;
  mFlags |= kLoadFailed;
  return false;
}

// ---- the record's own description (reflection and script objects)

namespace {

int AttachScriptObject(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  auto* info = static_cast<HandleObjectInfo*>(object);
  // Each script reference also holds a handle count, which keeps the record alive while scripts
  // refer to it.
  ++info->mScriptReferences;
  info->ModifyHandleCount(1);
  return eMetaOpDone;
}

int DetachScriptObject(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  auto* info = static_cast<HandleObjectInfo*>(object);
  --info->mScriptReferences;
  info->ModifyHandleCount(-1); // may free the record: touch nothing after
  return eMetaOpDone;
}

int RecordToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  *static_cast<String*>(userData) = static_cast<HandleObjectInfo*>(object)->mObjectName;
  return eMetaOpDone;
}

// The reported name carries a prefix; ToString gives the bare name.
int RecordObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  *static_cast<String*>(userData) = "Cached Object: " + static_cast<HandleObjectInfo*>(object)->mObjectName;
  return eMetaOpDone;
}

// Records are made by the cache only.
constexpr MetaClassFunctionTable kRecordFunctions{};

} // namespace

// Reflection exposes the name, flags and both counts. The empty function table means reflection
// never creates records.
void HandleObjectInfo::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[4]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(HandleObjectInfo, mObjectName), META_MEMBER(HandleObjectInfo, mFlags),
                  META_MEMBER(HandleObjectInfo, mHandleCount), META_MEMBER(HandleObjectInfo, mLockCount)});
  d.mpFunctions = &kRecordFunctions;
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_AttachScriptObject, AttachScriptObject},
                         {eMetaOperation_DetachScriptObject, DetachScriptObject},
                         {eMetaOperation_ToString, RecordToString},
                         {eMetaOperation_GetObjectName, RecordObjectName}});
}

int MetaOperation_ExistsResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ExistsResourceRecord*>(userData);
  if (!record) return eMetaOpFailed;
  const String& name = record->mName;
  FileSysBase* files = FileSysBase::Get();
  // Names containing wildcards are never found, and neither is any name while there is no file
  // system. Failure is returned only for a null record.
  record->mbFound = !name.Contains("*") && !name.Contains("?") && files && files->ExistsFile(name);
  return eMetaOpDone;
}
