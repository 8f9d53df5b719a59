#pragma once
#include "core/DArray.h"
#include "core/String.h"
#include "meta/MetaClassDescription.h"

#include <cstdint>

class MetaStream;

// The member-wise defaults: what a type without its own node for an id
// gets (MetaOperation.cpp's default table), so a class described by its
// members is serialised, loaded, checksummed, compared, converted and
// searched member by member. All have the handler signature of
// meta/MetaOperation.h.

// ---- the argument records the callers build

// ObjectState (15): every value folds itself into mCrc (CRC-32).
struct ObjectStateRecord {
  uint32_t mCrc = 0;
  bool mbPrint = false;
};

// Equivalence (9).
struct EquivalenceRecord {
  bool mbEqual = false;
  const void* mpOther = nullptr;
};

// Comparison (41): object = other, object > other, object < other.
struct ComparisonRecord {
  bool mbEqual = false;
  bool mbGreater = false;
  bool mbLess = false;
  const void* mpOther = nullptr;
};

// ConvertFrom (6).
struct ConvertFromRecord {
  const void* mpFromObject = nullptr;
  MetaClassDescription* mpFromType = nullptr;
};

// CollectTyped (28): the addresses of every value of the wanted type.
struct CollectTypedInfo {
  static constexpr uint32_t kDerivedTypesCount = 0x2; // values of derived types count too

  explicit CollectTypedInfo(MetaClassDescription* wantedType);
  ~CollectTypedInfo();
  CollectTypedInfo(const CollectTypedInfo&) = delete;
  CollectTypedInfo& operator=(const CollectTypedInfo&) = delete;

  DArray<void*>* mpResults; // heap-made; null when the heap failed
  MetaClassDescription* mpWantedType;
  uint32_t mFlags = 0;
};

// Load (25), filled by the resource cache.
struct MetaLoadRecord {
  String mName;             // the file to open, or the name of the data in memory
  void* mpBuffer = nullptr; // the whole resource file in memory, or null to open mName
  int32_t mBufferSize = 0;
  int32_t mBytesRead = 0;   // out: the body bytes the load consumed
  void* mpObject = nullptr; // out: the new object
  bool mbLoaded = false;    // out: opened, made, serialised and closed
  uint64_t mHeapBytes = 0;  // out: the heap's growth over the load
};

// ExistsResource (44): whether the named resource's file is there. The
// default (the resource layer installs it) treats a name holding '*' or '?'
// as absent and otherwise asks the file system.
struct ExistsResourceRecord {
  String mName;
  bool mbFound = false;
};

// ---- the defaults

// Records the type's version in write mode; in read mode refuses a type
// whose version entry is missing or differs (stream flag 2); then each
// serialised member through its type's Serialize, in a block unless the
// member, its type or the stream's file says otherwise.
int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
// Opens a stream on the record's name or buffer, makes the object with the
// type's New and serialises it. Answers 0 when the stream's error flag ends
// up set, or when the type cannot make an object.
int MetaOperation_Load(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
// Serialize of a stored object into object, as a load runs it: an
// allocation the stored sizes made too large for memory (std::bad_alloc,
// std::length_error) fails the read with the stream's error flag instead of
// escaping. Answers what Serialize answered, or 0 then.
int ReadStoredObject(void* object, MetaClassDescription* type, MetaStream& stream);
int MetaOperation_ObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
// Bytewise over the instance size; answers 0 (callers read mbEqual).
int MetaOperation_Equivalence(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
// Containers element by element; int from enumeration wrappers; short and
// long from int.
int MetaOperation_ConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
int MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
int MetaOperation_ClearDlgObjIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                 void* userData);
// Reports the type once per run and answers 0.
int MetaOperation_Comparison(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
// "Z7 Object"; answers 0.
int MetaOperation_GetObjectName(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                void* userData);

// A diagnostic: prints an object's member tree to the console, down to the
// members whose types compare themselves (an Equivalence node of their own).
void DumpObjectMembers(void* object, MetaClassDescription* type, MetaMemberDescription* member);

// The resource cache's while-loading update (ObjCacheMgr::UpdateWhileLoading),
// which the default Serialize runs at the start of every call. The cache
// fills the hook; until then it does nothing.
using UpdateWhileLoadingHook = void (*)();
void SetUpdateWhileLoadingHook(UpdateWhileLoadingHook hook);
