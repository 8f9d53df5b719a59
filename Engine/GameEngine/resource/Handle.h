#pragma once
#include <cstddef>

#include "core/String.h"
#include "core/TypeName.h"
#include "meta/MetaTypes.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"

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
  // Not empty, not failed, and loaded or without loader. Never loads.
  bool IsLoaded() const;
  bool IsEmpty() const { return mpHandleObjectInfo == nullptr; }
  HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
  // The resource name; empty for an empty handle.
  const String& GetObjectName() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->mObjectName : String::EmptyString();
  }
  MetaClassDescription* GetTypeDescription() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->mpType : nullptr;
  }

  // Two empty handles are equal; when both records hold an object the
  // objects are compared, else the records.
  bool operator==(const HandleBase& other) const;
  // By resource name, byte-wise; an empty handle counts as the empty name.
  bool operator<(const HandleBase& other) const { return GetObjectName().compare(other.GetObjectName()) < 0; }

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
// The description a Handle<T> builder fills: handle flags, the base member
// and the operations (Serialize, Equivalence, ConvertFrom in that order).
void BuildHandleDescription(MetaClassDescription& d, MetaMemberDescription& base, MetaOperationDescription (&ops)[3],
                            MetaOperation serialize, MetaOperation convertFrom);

template <class T>
int Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  return SerializeTyped(object, *static_cast<MetaStream*>(userData), GetMetaClassDescription<T>());
}

template <class T>
int ConvertFrom(void* object, MetaClassDescription* handleType, MetaMemberDescription*, void* userData) {
  return ConvertFromTyped(object, handleType, GetMetaClassDescription<T>(), userData);
}

} // namespace handle_meta

template <class T>
struct MetaClassBuilder<Handle<T>> {
  static void Build(MetaClassDescription& d) {
    static constinit MetaMemberDescription sBase{};
    static constinit MetaOperationDescription sOps[3]{};
    handle_meta::BuildHandleDescription(d, sBase, sOps, handle_meta::Serialize<T>, handle_meta::ConvertFrom<T>);
  }
};
