#include "resource/Handle.h"

#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

namespace {

// HandleBase's own Serialize: the name of a record with a loader (else an
// empty name); reading finds the type from the name's extension.
int SerializeBase(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* handle = static_cast<HandleBase*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  String name;
  if (stream.IsWriting()) {
    HandleObjectInfo* info = handle->mpHandleObjectInfo;
    if (info && info->IsLoadable()) name = info->mObjectName;
    stream.SerializeString(name);
  } else if (stream.SerializeString(name) && !name.empty()) {
    handle->SetObjectByName(name, nullptr);
  }
  return eMetaOpDone;
}

// HandleBase's ConvertFrom: another handle shares its record.
int ConvertFromBase(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (record && record->mpFromObject && record->mpFromType && (record->mpFromType->mFlags & MetaFlag_Handle)) {
    static_cast<HandleBase*>(object)->SetObject(static_cast<const HandleBase*>(record->mpFromObject)->mpHandleObjectInfo);
    return eMetaOpDone;
  }
  return MetaOperation_ConvertFrom(object, type, member, userData);
}

} // namespace

void HandleBase::SetObjectByName(const String& name, MetaClassDescription* type) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  SetObject(cache ? cache->FindOrCreateHandleObjectInfo(name, type) : nullptr);
}

void* HandleBase::LoadObject(HandleObjectInfo* info) {
  if (info->mObjectName.empty() || !(info->mFlags & HandleObjectInfo::kLoadOnAccess)) return nullptr;
  info->EnsureIsLoaded(String());
  return info->mpObject;
}

bool HandleBase::IsLoaded() const {
  const HandleObjectInfo* info = mpHandleObjectInfo;
  if (!info || (info->mFlags & HandleObjectInfo::kLoadFailed)) return false;
  return !info->IsLoadable() || (info->mFlags & HandleObjectInfo::kLoaded);
}

bool HandleBase::operator==(const HandleBase& other) const {
  const HandleObjectInfo* a = mpHandleObjectInfo;
  const HandleObjectInfo* b = other.mpHandleObjectInfo;
  if (!a || !b) return a == b;
  if (a->mpObject && b->mpObject) return a->mpObject == b->mpObject;
  return a == b;
}

void HandleBase::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaOperationDescription sOps[3]{};
  sOps[0] = {eMetaOperation_Serialize, SerializeBase, nullptr};
  sOps[1] = {eMetaOperation_ConvertFrom, ConvertFromBase, nullptr};
  sOps[2] = {eMetaOperation_Equivalence, handle_meta::Equivalence, nullptr};
  for (MetaOperationDescription& node : sOps) d.InstallOperation(&node);
}

namespace handle_meta {

int SerializeTyped(void* object, MetaStream& stream, MetaClassDescription* type) {
  auto* handle = static_cast<HandleBase*>(object);
  if (stream.IsWriting()) {
    String name = handle->GetObjectName();
    stream.SerializeString(name);
  } else {
    String name;
    if (stream.SerializeString(name) && !name.empty()) handle->SetObjectByName(name, type);
  }
  return eMetaOpDone;
}

int ConvertFromTyped(void* object, MetaClassDescription* handleType, MetaClassDescription* type, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  auto* handle = static_cast<HandleBase*>(object);
  const String* name = nullptr;
  if (record && record->mpFromObject && record->mpFromType) {
    if (record->mpFromType == GetMetaClassDescription<String>())
      name = static_cast<const String*>(record->mpFromObject);
    else if (record->mpFromType->mFlags & MetaFlag_Handle)
      name = &static_cast<const HandleBase*>(record->mpFromObject)->GetObjectName();
  }
  if (!name) return MetaOperation_ConvertFrom(object, handleType, nullptr, userData);
  HandleBase named;
  named.SetObjectByName(*name, type);
  handle->Clear();
  handle->SetObject(named.mpHandleObjectInfo);
  return eMetaOpDone;
}

int Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (!record || !record->mpOther) return eMetaOpFailed;
  record->mbEqual = *static_cast<const HandleBase*>(object) == *static_cast<const HandleBase*>(record->mpOther);
  return eMetaOpDone;
}

void BuildHandleDescription(MetaClassDescription& d, MetaMemberDescription& base, MetaOperationDescription (&ops)[3],
                            MetaOperation serialize, MetaOperation convertFrom) {
  // 0x4 rides along on every handle type; nothing here reads it.
  d.mFlags |= MetaFlag_Handle | 0x4;
  base = {"Baseclass_HandleBase", 0, MetaFlag_BaseSubobject, &d, nullptr, nullptr, nullptr,
          GetMetaClassDescription<HandleBase>, nullptr};
  d.mpMembers = &base;
  ops[0] = {eMetaOperation_Serialize, serialize, nullptr};
  ops[1] = {eMetaOperation_Equivalence, Equivalence, nullptr};
  ops[2] = {eMetaOperation_ConvertFrom, convertFrom, nullptr};
  for (MetaOperationDescription& node : ops) d.InstallOperation(&node);
}

} // namespace handle_meta
