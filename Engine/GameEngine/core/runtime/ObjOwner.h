#pragma once
#include "core/Symbol.h"
#include "meta/MetaTypes.h"

#include <cstdint>

// One attachment of an ObjOwner: an object of a reflected type under a name.
// The entry owns its object. Entries are blocks of the size-class pool for
// their size.
struct ObjData {
  ObjData* mpPrev;
  ObjData* mpNext;
  Symbol mName;
  MetaClassDescription* mpType;
  void* mpObject;
};

// The base of objects that carry named object data: attachments found by
// their exact type (the same description, not a base type) and name, in
// insertion order. Main thread only.
class ObjOwner {
public:
  ObjOwner() = default;
  virtual ~ObjOwner();
  ObjOwner(const ObjOwner&) = delete;
  ObjOwner& operator=(const ObjOwner&) = delete;

  // Appends object under name; the owner now owns it.
  template <class T>
  T* AddObjData(T* object, Symbol name) {
    AddObjDataOfType(object, name, GetMetaClassDescription<T>());
    return object;
  }

  // The first entry of type T and this name ends the search: its object, or
  // null when it holds none. With create set and no object found, a new T
  // (made through its description) is added under the name.
  template <class T>
  T* GetObjData(Symbol name, bool create) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    if (void* object = FindObjData(name, type)) return static_cast<T*>(object);
    if (!create) return nullptr;
    T* object = static_cast<T*>(type->New());
    if (object) AddObjDataOfType(object, name, type);
    return object;
  }

  // Unlinks the first entry of type T and this name, then deletes its object
  // through the type's description. False when there is none.
  template <class T>
  bool RemoveObjData(Symbol name) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    void* object = DetachObjData(name, type);
    if (!object) return false;
    type->Delete(object);
    return true;
  }

  // Unlinks the first entry of the type and name and answers its object,
  // which the caller now owns; null when there is none.
  void* DetachObjData(Symbol name, MetaClassDescription* type);

  // Deletes every entry and its object, newest first.
  void DeleteAllObjData();
  static void FreeObjData(ObjData* entry);

  int32_t GetObjDataCount() const { return mObjDataCount; }

  void AddObjDataOfType(void* object, Symbol name, MetaClassDescription* type);
  void* FindObjData(Symbol name, MetaClassDescription* type) const;

  int32_t mObjDataCount = 0;
  ObjData* mpObjDataHead = nullptr;
  ObjData* mpObjDataTail = nullptr;
};
