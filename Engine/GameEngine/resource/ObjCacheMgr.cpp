#include "resource/ObjCacheMgr.h"

#include "meta/MetaClassDescription.h"
#include "meta/MetaOperation.h"

namespace {

String Folded(const String& name) {
  String folded = name;
  folded.ToLower();
  return folded;
}

} // namespace

ObjCacheMgr::ObjCacheMgr() { spInstance = this; }

ObjCacheMgr::~ObjCacheMgr() {
  // No record loads from here on.
  if (spInstance == this) spInstance = nullptr;
  // The objects of indexed records belong to the cache. An object is
  // deleted while still attached, so whatever it unlinks in its destructor
  // (a property set's children) still finds it through its record.
  for (HandleObjectInfo* info = mRecords.GetHead(); info; info = info->mpNext) {
    if (!info->IsLoadable() || !info->mpObject || !info->mpType) continue;
    void* object = info->mpObject;
    info->mpType->Delete(object);
    if (info->mpObject == object) info->mpObject = nullptr;
    info->mFlags &= ~HandleObjectInfo::kLoaded;
  }
  while (!mNameIndex.empty()) {
    HandleObjectInfo& info = *mNameIndex.begin();
    mNameIndex.erase(mNameIndex.begin());
    info.ModifyHandleCount(-1);
  }
  mRecordCount = 0;
  FreeUnreferencedInfos();
  // Records that handles still hold stay allocated for them.
  while (HandleObjectInfo* info = mRecords.GetHead()) mRecords.Remove(info);
}

HandleObjectInfo* ObjCacheMgr::CreateHandleObjectInfo(const String& name, MetaClassDescription* type, void* object) {
  auto* info = new HandleObjectInfo(name, type, object);
  mRecords.PushBack(info);
  return info;
}

HandleObjectInfo* ObjCacheMgr::AddHandleObjectInfo(HandleObjectInfo* info) {
  if (!info) return nullptr;
  info->SetLoadable(true);
  if (info->mpObject) {
    info->mFlags |= HandleObjectInfo::kLoaded;
    if (info->mpType)
      PerformMetaOperation(info->mpObject, info->mpType, nullptr, eMetaOperation_SetHandle, info);
  } else {
    info->mFlags |= HandleObjectInfo::kLoadRequested;
  }
  if (mNameIndex.insert_unique(*info).second) ++mRecordCount;
  info->ModifyHandleCount(1);
  return info;
}

HandleObjectInfo* ObjCacheMgr::AddCachedObject(const String& name, void* object, MetaClassDescription* type) {
  return AddHandleObjectInfo(CreateHandleObjectInfo(Folded(name), type, object));
}

HandleObjectInfo* ObjCacheMgr::FindCachedObject(const String& name) {
  auto it = mNameIndex.find(Folded(name), NameLess());
  return it == mNameIndex.end() ? nullptr : &*it;
}

HandleObjectInfo* ObjCacheMgr::FindOrCreateHandleObjectInfo(const String& name, MetaClassDescription* type) {
  if (name.empty()) return nullptr;
  if (HandleObjectInfo* info = FindCachedObject(name)) return type && type != info->mpType ? nullptr : info;
  if (!type) type = MetaClassDescription::FindByExtension(name.Extension().c_str());
  if (!type) return nullptr;
  return AddCachedObject(name, nullptr, type);
}

int ObjCacheMgr::FreeUnreferencedInfos() {
  int freed = 0;
  HandleObjectInfo* info = mRecords.GetHead();
  while (info) {
    HandleObjectInfo* next = info->mpNext;
    if (info->mHandleCount <= 0) {
      mRecords.Remove(info);
      if (info->mNameHook.is_linked()) {
        mNameIndex.erase(mNameIndex.iterator_to(*info));
        --mRecordCount;
      }
      delete info;
      ++freed;
    }
    info = next;
  }
  return freed;
}
