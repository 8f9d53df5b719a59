/*
 * Gives handles their reflection operations: a handle is stored and compared through its record's
 * name, converted from a string or another handle, folded into object-state checksums and used to
 * load the resources its object depends on. SerializeUntyped is shared by the base and lock
 * serializers, while SerializeTyped resolves names with a known type. BuildHandleDescription and
 * BuildHandleLockDescription install these functions into caller-owned operation tables. Every
 * name lookup goes through the ObjCacheMgr instance, and a missing cache hands null on as the
 * record.
 */
#include "resource/Handle.h"

#include "core/Checksum.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

namespace {

// The untyped Serialize: writes the name of a record with a loader (else an
// empty name); a name read is looked up with the type its extension names
// and handed to point (an empty name leaves the handle as it was).
template <class Point>
int SerializeUntyped(HandleBase* handle, MetaStream& stream, Point point) {
  // The name stays empty when writing a handle with no record or a record that is not loadable, so
  // such handles are stored as an empty string.
  String name;
  if (stream.IsWriting()) {
    HandleObjectInfo* info = handle->mpHandleObjectInfo;
    if (info && info->IsLoadable()) name = info->mObjectName;
    stream.SerializeString(name);
  } else if (!stream.SerializeString(name)) {
    return eMetaOpFailed;
  } else if (!name.empty()) {
    ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
    // With no cache the callback still runs, but it receives null instead of a record.
    point(cache ? cache->FindOrCreateHandleObjectInfo(name, nullptr) : nullptr);
  }
  return eMetaOpDone;
}

int SerializeBase(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* handle = static_cast<HandleBase*>(object);
  return SerializeUntyped(handle, *static_cast<MetaStream*>(userData),
                          [handle](HandleObjectInfo* info) { handle->SetObject(info); });
}

// HandleBase's ConvertFrom: another handle shares its record.
int ConvertFromBase(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  // Only a source whose type carries the handle flag has its record shared; strings and other
  // types go to the default ConvertFrom.
  if (record && record->mpFromObject && record->mpFromType && (record->mpFromType->mFlags & MetaFlag_Handle)) {
    static_cast<HandleBase*>(object)->SetObject(
        static_cast<const HandleBase*>(record->mpFromObject)->mpHandleObjectInfo);
    return eMetaOpDone;
  }
  return MetaOperation_ConvertFrom(object, type, member, userData);
}

} // namespace

void HandleBase::SetObjectByName(const String& name, MetaClassDescription* type) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  SetObject(cache ? cache->FindOrCreateHandleObjectInfo(name, type) : nullptr);
}

// Returns null for an unnamed record or one without the load-on-access flag; otherwise it loads
// first, and the result can still be null if loading produced no object.
void* HandleBase::LoadObject(HandleObjectInfo* info) {
  if (info->mObjectName.empty() || !(info->mFlags & HandleObjectInfo::kLoadOnAccess)) return nullptr;
  info->EnsureIsLoaded(String());
  return info->mpObject;
}

const HandleBase& HandleBase::EmptyHandle() {
  static const HandleBase sEmpty;
  return sEmpty;
}

// A record whose load failed is never loaded; a record that is not loadable counts as loaded, and
// a loadable one needs the loaded flag.
bool HandleBase::IsLoaded() const {
  const HandleObjectInfo* info = mpHandleObjectInfo;
  if (!info || (info->mFlags & HandleObjectInfo::kLoadFailed)) return false;
  return !info->IsLoadable() || (info->mFlags & HandleObjectInfo::kLoaded);
}

// Two null records are equal, and a single null is not. When both records hold objects, the
// objects decide, so two records that point at one object compare equal; otherwise record identity
// decides.
bool HandleBase::operator==(const HandleBase& other) const {
  const HandleObjectInfo* a = mpHandleObjectInfo;
  const HandleObjectInfo* b = other.mpHandleObjectInfo;
  if (!a || !b) return a == b;
  if (a->mpObject && b->mpObject) return a->mpObject == b->mpObject;
  return a == b;
}

void HandleBase::InitMetaClassDescription(MetaClassDescription& d) {
  // The table is static because the description keeps pointing into it; its eight entries match
  // the eight rows below.
  static constinit MetaOperationDescription sOps[8]{};
  const MetaOperationRow rows[8] = {
      {eMetaOperation_Serialize, SerializeBase},
      {eMetaOperation_ConvertFrom, ConvertFromBase},
      {eMetaOperation_ObjectState, handle_meta::ObjectState},
      {eMetaOperation_LoadDependentResources, handle_meta::LoadDependentResources},
      {eMetaOperation_GetObjectName, handle_meta::GetObjectName},
      {eMetaOperation_Equivalence, handle_meta::Equivalence},
      {eMetaOperation_FromString, handle_meta::FromString},
      {eMetaOperation_PassToHandles, handle_meta::Operation54},
  };
  InstallMetaOperations(d, sOps, rows);
  // A handle is stored as its name: at least the length.
  MetaDeclareMinSerializedBytes(SerializeBase, 4);
}

namespace handle_meta {

// Unlike the untyped form, writing stores the name even for a record that is not loadable. Reading
// resolves the name with the given type, and an empty name leaves the handle unchanged.
int SerializeTyped(void* object, MetaStream& stream, MetaClassDescription* type) {
  auto* handle = static_cast<HandleBase*>(object);
  if (stream.IsWriting()) {
    String name = handle->GetObjectName();
    stream.SerializeString(name);
  } else {
    String name;
    if (!stream.SerializeString(name)) return eMetaOpFailed;
    if (!name.empty()) handle->SetObjectByName(name, type);
  }
  return eMetaOpDone;
}

// The source may be a String or any handle. Other sources, or a missing source object or type,
// fall back to the default ConvertFrom with the handle's own type.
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
  // The record is found through a temporary handle, so the name is used before Clear runs; the
  // name may belong to this handle's own record when the source is the handle itself.
  HandleBase named;
  named.SetObjectByName(*name, type);
  handle->Clear();
  handle->SetObject(named.mpHandleObjectInfo);
  return eMetaOpDone;
}

int Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  // A missing record or comparand fails; otherwise the result follows operator== above.
  if (!record || !record->mpOther) return eMetaOpFailed;
  record->mbEqual = *static_cast<const HandleBase*>(object) == *static_cast<const HandleBase*>(record->mpOther);
  return eMetaOpDone;
}

int ObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  const String& name = static_cast<const HandleBase*>(object)->GetObjectName();
  if (auto* record = static_cast<ObjectStateRecord*>(userData))
    record->mCrc = Crc32Update(record->mCrc, name.data(), name.size());
  return eMetaOpDone;
}

int FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* handle = static_cast<HandleBase*>(object);
  const String& text = *static_cast<const String*>(userData);
  // This exact text clears the handle. Any other text, an empty one included, is looked up as a
  // name with no type.
  if (text == " (empty)") {
    handle->Clear();
    return eMetaOpDone;
  }
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  handle->SetObject(cache ? cache->FindOrCreateHandleObjectInfo(text, nullptr) : nullptr);
  return eMetaOpDone;
}

int LoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The copy keeps the record alive whatever the type's operation does.
  const HandleBase handle(*static_cast<const HandleBase*>(object));
  HandleObjectInfo* info = handle.mpHandleObjectInfo;
  // Loading is forced first; a failed load, a missing object or an untyped record fails the
  // operation.
  if (!info || !info->EnsureIsLoaded(String())) return eMetaOpFailed;
  void* resource = handle.GetHandleObjectPointer();
  if (!resource || !info->mpType) return eMetaOpFailed;
  // The lock count is raised only for the type's own operation and is lowered again whatever it
  // returns.
  info->ModifyLockCount(1);
  const int result =
      PerformMetaOperation(resource, info->mpType, nullptr, eMetaOperation_LoadDependentResources, userData);
  info->ModifyLockCount(-1);
  // Any result other than failure becomes done.
  return result != eMetaOpFailed ? eMetaOpDone : eMetaOpFailed;
}

int GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  const HandleBase& handle = *static_cast<const HandleBase*>(object);
  // The output string is left as it was for an empty handle or a null output.
  if (userData && !handle.IsEmpty()) *static_cast<String*>(userData) = handle.GetObjectName();
  return eMetaOpDone;
}

// Always reports failure.
int Operation54(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpFailed; }

int ToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) *static_cast<String*>(userData) = static_cast<const HandleBase*>(object)->GetObjectName();
  return eMetaOpDone;
}

// Uses the same stored form as the untyped serializer, but a record that is read is handed to the
// callback together with the lock object.
int SerializeLocked(void* object, MetaStream& stream, void (*point)(void* lock, HandleObjectInfo* info)) {
  return SerializeUntyped(static_cast<HandleBase*>(object), stream,
                          [object, point](HandleObjectInfo* info) { point(object, info); });
}

// The caller owns the nine-entry table, and it must outlive the description. The description gets
// one base member and the nine operations, with the caller's serialize, convert and computed-value
// functions.
void BuildHandleDescription(MetaClassDescription& d, MetaMemberDescription& base, MetaOperationDescription (&ops)[9],
                            MetaOperation serialize, MetaOperation convertFrom, MetaOperation createComputedValue) {
  // 0x4 rides along on every handle type; nothing here reads it.
  d.mFlags |= MetaFlag_Handle | 0x4;
  // A base-subobject member at offset 0 makes HandleBase the leading part of every typed handle.
  base = {"Baseclass_HandleBase",
          0,
          MetaFlag_BaseSubobject,
          &d,
          nullptr,
          nullptr,
          nullptr,
          GetMetaClassDescription<HandleBase>,
          nullptr};
  d.mpMembers = &base;
  const MetaOperationRow rows[9] = {
      {eMetaOperation_Serialize, serialize},
      {eMetaOperation_ObjectState, ObjectState},
      {eMetaOperation_Equivalence, Equivalence},
      {eMetaOperation_ConvertFrom, convertFrom},
      {eMetaOperation_LoadDependentResources, LoadDependentResources},
      {eMetaOperation_GetObjectName, GetObjectName},
      {eMetaOperation_CreateComputedValue, createComputedValue},
      {eMetaOperation_FromString, FromString},
      {eMetaOperation_PassToHandles, Operation54},
  };
  InstallMetaOperations(d, ops, rows);
  MetaDeclareMinSerializedBytes(serialize, 4);
}

// Lock types get no base member and no handle flag, only 0x4, so the handle-flag checks in the
// ConvertFrom functions above do not treat a lock as a handle.
void BuildHandleLockDescription(MetaClassDescription& d, MetaOperationDescription (&ops)[6], MetaOperation serialize,
                                MetaOperation fromString, MetaOperation convertFrom) {
  d.mFlags |= 0x4;
  const MetaOperationRow rows[6] = {
      {eMetaOperation_Serialize, serialize},     {eMetaOperation_ObjectState, ObjectState},
      {eMetaOperation_ToString, ToString},       {eMetaOperation_FromString, fromString},
      {eMetaOperation_Equivalence, Equivalence}, {eMetaOperation_ConvertFrom, convertFrom},
  };
  InstallMetaOperations(d, ops, rows);
  MetaDeclareMinSerializedBytes(serialize, 4);
}

} // namespace handle_meta
