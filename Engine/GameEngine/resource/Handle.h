#pragma once
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TypeName.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaTypes.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"

#include <cstddef>
#include <functional>

// Resource handles: a handle names a resource through its cache record
// (HandleObjectInfo), holds one count on the record while it points at it,
// loads the resource the first time its object is asked for, and is written
// to streams as the resource name. HandleBase is the untyped handle;
// Handle<T> adds the type used when a handle is made from a name, read or
// converted. Main thread only.
class HandleBase {
public:
  static constexpr char kMetaTypeName[] = "class HandleBase";

  HandleBase() = default;
  HandleBase(const HandleBase& other) { SetObject(other.mpHandleObjectInfo); }
  explicit HandleBase(HandleObjectInfo* info) { SetObject(info); }
  HandleBase& operator=(const HandleBase& other) {
    SetObject(other.mpHandleObjectInfo);
    return *this;
  }
  ~HandleBase() { Clear(); }

  // Counts the new record first, stores it, then releases the old one, so
  // assigning a handle its own record is safe; null empties the handle.
  void SetObject(HandleObjectInfo* info) {
    if (info) info->ModifyHandleCount(1);
    HandleObjectInfo* old = mpHandleObjectInfo;
    mpHandleObjectInfo = info;
    if (old) old->ModifyHandleCount(-1);
  }
  void Clear() {
    HandleObjectInfo* old = mpHandleObjectInfo;
    mpHandleObjectInfo = nullptr;
    if (old) old->ModifyHandleCount(-1);
  }
  // The cache's record of the name with the type; empty while no cache
  // exists or when the cache has no usable record for the name.
  void SetObjectByName(const String& name, MetaClassDescription* type);

  // The object, loading it on the first access when the record asks for
  // it; null for an empty handle or a resource that is not there.
  void* GetHandleObjectPointer() const {
    HandleObjectInfo* info = mpHandleObjectInfo;
    if (!info) return nullptr;
    info->mLastUsedFrame = ObjCacheMgr::GetFrameNumber();
    if (void* object = info->mpObject) return object;
    return LoadObject(info);
  }
  // Whether an object is there after the access above.
  explicit operator bool() const { return GetHandleObjectPointer() != nullptr; }
  // Not empty, not failed, and loaded or without loader. Never loads.
  bool IsLoaded() const;
  // The record's flags; false for an empty handle.
  bool HasFailed() const { return mpHandleObjectInfo && mpHandleObjectInfo->IsFailed(); }
  bool HasLoader() const { return mpHandleObjectInfo && mpHandleObjectInfo->IsLoadable(); }
  bool IsLoadRequestClear() const {
    return mpHandleObjectInfo && !(mpHandleObjectInfo->mFlags & HandleObjectInfo::kLoadRequested);
  }
  // Writes the resource back to its file; false for an empty handle.
  bool QuickSave() const { return mpHandleObjectInfo && mpHandleObjectInfo->QuickSave(); }
  // Loads the resource again from the name given (its own when empty);
  // false for an empty handle.
  bool Reload(const String& name) const { return mpHandleObjectInfo && mpHandleObjectInfo->Load(name); }
  // The one handle that is never set: what operations that empty a handle
  // copy.
  static const HandleBase& EmptyHandle();
  bool IsEmpty() const { return mpHandleObjectInfo == nullptr; }
  HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
  // The resource name; empty for an empty handle.
  const String& GetObjectName() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->mObjectName : String::EmptyString();
  }
  MetaClassDescription* GetTypeDescription() const { return mpHandleObjectInfo ? mpHandleObjectInfo->mpType : nullptr; }

  // Two empty handles are equal; when both records hold an object the
  // objects are compared, else the records.
  bool operator==(const HandleBase& other) const;
  // By resource name, byte-wise; an empty handle counts as the empty name.
  // By name; records of one name (sets made in memory all have the empty
  // one) by identity, so a set of handles keeps them apart.
  bool operator<(const HandleBase& other) const {
    const int byName = GetObjectName().compare(other.GetObjectName());
    return byName != 0 ? byName < 0
                       : std::less<const HandleObjectInfo*>()(mpHandleObjectInfo, other.mpHandleObjectInfo);
  }
  bool operator>(const HandleBase& other) const { return other < *this; }
  bool operator<=(const HandleBase& other) const { return !(other < *this); }
  bool operator>=(const HandleBase& other) const { return !(*this < other); }
  // Against a resource name: by name alone.
  bool operator<(const String& name) const { return GetObjectName().compare(name) < 0; }
  bool operator>(const String& name) const { return GetObjectName().compare(name) > 0; }
  bool operator<=(const String& name) const { return GetObjectName().compare(name) <= 0; }
  bool operator>=(const String& name) const { return GetObjectName().compare(name) >= 0; }

  static void InitMetaClassDescription(MetaClassDescription& description);

  HandleObjectInfo* mpHandleObjectInfo = nullptr;

private:
  static void* LoadObject(HandleObjectInfo* info);
};

template <class T>
class Handle : public HandleBase {
public:
  Handle() = default;
  Handle(const Handle&) = default;
  Handle& operator=(const Handle&) = default;
  explicit Handle(HandleObjectInfo* info) : HandleBase(info) {}
  explicit Handle(const HandleBase& other) : HandleBase(other) {}
  // The resource of that name with T's type.
  explicit Handle(const String& name) { SetObjectByName(name, GetMetaClassDescription<T>()); }

  T* GetObject() const { return static_cast<T*>(GetHandleObjectPointer()); }
  // The same access as a smart pointer; null when there is no object.
  Ptr<T> GetPtr() const { return Ptr<T>(GetObject()); }
};

template <class T>
struct MetaTypeName<Handle<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class Handle", MetaTypeName<T>::value);
};

// The handle operations every description shares, and those made per T.
namespace handle_meta {

// Serialize (20) of Handle<T>: the resource name; reading points the handle
// at the name with the given type and never loads.
int SerializeTyped(void* object, MetaStream& stream, MetaClassDescription* type);
// ConvertFrom (6) of Handle<T>: from a String, or from any handle by its
// resource name, to the name with the given type; other sources go to the
// default conversion.
int ConvertFromTyped(void* object, MetaClassDescription* handleType, MetaClassDescription* type, void* userData);
// Equivalence (9): HandleBase::operator==.
int Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
// ObjectState (15): the running CRC-32 continues over the resource name.
int ObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
// FromString (10): " (empty)" empties the handle; other text names a
// resource typed by its extension.
int FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
// LoadDependentResources (13): loads the resource and runs its type's own
// operation 13 on it while holding a lock; failed for an empty handle or a
// resource that does not load.
int LoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
// GetObjectName (24): the resource name into the String given.
int GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
// Operation 54 of handles: nothing, answers failed (0).
int Operation54(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);

// The description a Handle<T> builder fills: handle flags, the base member
// and nine operations installed in the order 20, 15, 9, 6, 13, 24, 48, 10,
// 54.
void BuildHandleDescription(MetaClassDescription& d, MetaMemberDescription& base, MetaOperationDescription (&ops)[9],
                            MetaOperation serialize, MetaOperation convertFrom, MetaOperation createComputedValue);

template <class T>
int Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  return SerializeTyped(object, *static_cast<MetaStream*>(userData), GetMetaClassDescription<T>());
}

template <class T>
int ConvertFrom(void* object, MetaClassDescription* handleType, MetaMemberDescription*, void* userData) {
  return ConvertFromTyped(object, handleType, GetMetaClassDescription<T>(), userData);
}

} // namespace handle_meta

// The builder family of every Handle<T> description: one pattern, bound to T
// (its Serialize and ConvertFrom type names by T, its computed value holds
// Handle<T>). The function table is the class family: an empty handle, a
// second reference on copy, the reference dropped on destruction.
template <class T>
struct MetaClassBuilder<Handle<T>> {
  static void Build(MetaClassDescription& d) {
    static constinit MetaMemberDescription sBase{};
    static constinit MetaOperationDescription sOps[9]{};
    handle_meta::BuildHandleDescription(d, sBase, sOps, handle_meta::Serialize<T>, handle_meta::ConvertFrom<T>,
                                        MetaOperation_CreateComputedValue<Handle<T>>);
  }
};

// A handle that also holds one lock on its record while it points at it, so
// the cache never unloads the object. Points at records through its own
// SetObject (the lock moves with the handle).
template <class T>
class HandleLock : public Handle<T> {
public:
  HandleLock() = default;
  HandleLock(const HandleLock& other) : Handle<T>() { SetObject(other.mpHandleObjectInfo); }
  explicit HandleLock(HandleObjectInfo* info) { SetObject(info); }
  HandleLock& operator=(const HandleLock& other) {
    SetObject(other.mpHandleObjectInfo);
    return *this;
  }
  ~HandleLock() {
    if (HandleObjectInfo* info = this->mpHandleObjectInfo) info->ModifyLockCount(-1);
  }

  // The old record is unlocked while this handle still holds its
  // reference (dropping it may free the record), then the new one is
  // locked: pointing a lock at its own record unlocks and locks it again.
  void SetObject(HandleObjectInfo* info) {
    if (HandleObjectInfo* old = this->mpHandleObjectInfo) old->ModifyLockCount(-1);
    HandleBase::SetObject(info);
    if (info) info->ModifyLockCount(1);
  }
  void Clear() { SetObject(nullptr); }
};

template <class T>
struct MetaTypeName<HandleLock<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class HandleLock", MetaTypeName<T>::value);
};

namespace handle_meta {

// Serialize (20) of HandleLock<T>: as HandleBase's; a name read points the
// lock at its record, moving the lock there.
int SerializeLocked(void* object, MetaStream& stream, void (*point)(void* lock, HandleObjectInfo* info));
// ToString (23): the resource name.
int ToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);

template <class T>
void PointLock(void* lock, HandleObjectInfo* info) {
  static_cast<HandleLock<T>*>(lock)->SetObject(info);
}

template <class T>
int LockSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  return SerializeLocked(object, *static_cast<MetaStream*>(userData), PointLock<T>);
}

// FromString (10): the lock moves to the record of the name with T's type.
template <class T>
int LockFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  Handle<T> named(*static_cast<const String*>(userData));
  static_cast<HandleLock<T>*>(object)->SetObject(named.mpHandleObjectInfo);
  return eMetaOpDone;
}

// ConvertFrom (6): from a String as FromString; from exactly Handle<T> to
// its record; anything else to the default conversion.
template <class T>
int LockConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (record && record->mpFromObject) {
    if (record->mpFromType == GetMetaClassDescription<String>())
      return LockFromString<T>(object, type, member, const_cast<void*>(record->mpFromObject));
    if (record->mpFromType == GetMetaClassDescription<Handle<T>>()) {
      static_cast<HandleLock<T>*>(object)->SetObject(
          static_cast<const Handle<T>*>(record->mpFromObject)->mpHandleObjectInfo);
      return eMetaOpDone;
    }
  }
  return MetaOperation_ConvertFrom(object, type, member, userData);
}

void BuildHandleLockDescription(MetaClassDescription& d, MetaOperationDescription (&ops)[6], MetaOperation serialize,
                                MetaOperation fromString, MetaOperation convertFrom);

} // namespace handle_meta

// HandleLock<T>: flag 0x4 alone (conversions do not take it for a handle),
// no members, operations 20, 15, 23, 10, 9, 6.
template <class T>
struct MetaClassBuilder<HandleLock<T>> {
  static void Build(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOps[6]{};
    handle_meta::BuildHandleLockDescription(d, sOps, handle_meta::LockSerialize<T>, handle_meta::LockFromString<T>,
                                            handle_meta::LockConvertFrom<T>);
  }
};
