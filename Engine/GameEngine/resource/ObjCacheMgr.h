#pragma once
#include <cstdint>

#include <boost/intrusive/set.hpp>

#include "core/LinkedList.h"
#include "core/String.h"
#include "resource/HandleObjectInfo.h"

struct MetaClassDescription;

// The resource cache: the one owner of all HandleObjectInfo records. Every
// record is on one record list; records made for a resource name are also
// in the name index, where names are stored and looked up in lower case.
// There is one cache, named by a global pointer while it exists. Main
// thread only.
class ObjCacheMgr {
public:
  ObjCacheMgr();
  // Deletes the objects the cache loaded or was given, drops the cache's
  // own references and frees every record nothing refers to any more.
  ~ObjCacheMgr();
  ObjCacheMgr(const ObjCacheMgr&) = delete;
  ObjCacheMgr& operator=(const ObjCacheMgr&) = delete;

  static ObjCacheMgr* GetInstance() { return spInstance; }
  // The frame number that accesses stamp into their records.
  static int32_t GetFrameNumber() { return sFrameNumber; }
  // The frame step advances it once per frame.
  static void AdvanceFrameNumber() { ++sFrameNumber; }

  // A new record on the record list, not indexed.
  HandleObjectInfo* CreateHandleObjectInfo(const String& name, MetaClassDescription* type, void* object);
  // Indexes a record: loadable; loaded with its object attached (SetHandle
  // on the object) or load requested without one; one reference for the
  // cache. A name already indexed leaves the record out of the index.
  HandleObjectInfo* AddHandleObjectInfo(HandleObjectInfo* info);
  // A record for the lower-cased name, indexed; callers add names that are
  // not cached.
  HandleObjectInfo* AddCachedObject(const String& name, void* object, MetaClassDescription* type);
  // The indexed record of the name (case folded A-Z), or null.
  HandleObjectInfo* FindCachedObject(const String& name);
  // The record of the name, made (load requested, nothing read) when the
  // name is not cached; the type comes from the name's extension when none
  // is given. Null for an empty name, a name cached under another type or
  // an extension no type has.
  HandleObjectInfo* FindOrCreateHandleObjectInfo(const String& name, MetaClassDescription* type);
  // Frees every listed record whose handle count is 0 (their objects are
  // not touched); the count freed.
  int FreeUnreferencedInfos();

  int32_t GetRecordCount() const { return mRecordCount; }

private:
  struct NameLess {
    bool operator()(const HandleObjectInfo& a, const HandleObjectInfo& b) const {
      return a.mObjectName.compare(b.mObjectName) < 0;
    }
    bool operator()(const String& a, const HandleObjectInfo& b) const { return a.compare(b.mObjectName) < 0; }
    bool operator()(const HandleObjectInfo& a, const String& b) const { return a.mObjectName.compare(b) < 0; }
  };
  using NameIndex = boost::intrusive::set<
      HandleObjectInfo,
      boost::intrusive::member_hook<HandleObjectInfo,
                                    boost::intrusive::set_member_hook<boost::intrusive::optimize_size<true>>,
                                    &HandleObjectInfo::mNameHook>,
      boost::intrusive::constant_time_size<false>, boost::intrusive::compare<NameLess>>;

  static inline ObjCacheMgr* spInstance = nullptr;
  static inline int32_t sFrameNumber = 0;

  int32_t mRecordCount = 0;
  NameIndex mNameIndex;
  LinkedList<HandleObjectInfo, 0> mRecords;
};
