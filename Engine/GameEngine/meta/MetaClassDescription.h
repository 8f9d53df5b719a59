#pragma once
#include "core/String.h"
#include "core/Symbol.h"

#include <cstddef>
#include <cstdint>

struct MetaClassDescription;
struct MetaMemberDescription;
struct SerializedVersionInfo;

// A meta operation's handler: (the value's address, the value's own type
// description, the member through which it was reached or null, the
// operation's argument record) -> eMetaOpFailed, eMetaOpDone or
// eMetaOpNotHandled (meta/MetaOperation.h).
using MetaOperation = int (*)(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);

// Type flags (MetaClassDescription::mFlags) and member flags
// (MetaMemberDescription::mFlags); a name used in both means the same thing
// for the type and for the member. Other bits are carried for the code that
// reads them.
inline constexpr uint32_t MetaFlag_NotSerialized = 0x1;
inline constexpr uint32_t MetaFlag_NoBlock = 0x2;
inline constexpr uint32_t MetaFlag_Intrinsic = 0x4; // set on the scalar value types and String
inline constexpr uint32_t MetaFlag_BaseSubobject = 0x10;
inline constexpr uint32_t MetaFlag_EnumMember = 0x40;
inline constexpr uint32_t MetaFlag_EnumValueList = 0x80; // also holds an enumeration value list
inline constexpr uint32_t MetaFlag_Container = 0x100;
inline constexpr uint32_t MetaFlag_TextValue = 0x200; // a type stored like a String: scripts get its text
inline constexpr uint32_t MetaFlag_HeapAllocated = 0x400;
// Script objects of the type are handed to the script collector from their
// first push (the script host, script/ScriptObject.h).
inline constexpr uint32_t MetaFlag_GarbageCollectedScriptObject = 0x800;
inline constexpr uint32_t MetaFlag_NoObjectState = 0x2000;
inline constexpr uint32_t MetaFlag_Handle = 0x20000;
inline constexpr uint32_t MetaFlag_BitFlagsMember = 0x40000;
inline constexpr uint32_t MetaFlag_TypeResolved = 0x10000000;
inline constexpr uint32_t MetaFlag_Initialized = 0x20000000;

// One value of an enumeration member. Builders prepend, so a list runs from
// the last declared value to the first.
struct MetaEnumDescription {
  const char* mpName;
  uint32_t mFlags; // MetaFlag_HeapAllocated: record and name on the heap
  int32_t mValue;
  MetaEnumDescription* mpNext;
};

// One named bit of a bit-flag member; prepended like enumeration values.
struct MetaFlagName {
  const char* mpName;
  uint32_t mMask;
  MetaFlagName* mpNext;
};

// One member, in declaration order; base classes are members named
// "Baseclass_" + the base's type name, flagged MetaFlag_BaseSubobject, at the
// base's offset.
struct MetaMemberDescription {
  const char* mpName;
  int32_t mOffset;
  uint32_t mFlags;
  MetaClassDescription* mpOwnerType;
  MetaMemberDescription* mpNext;
  MetaEnumDescription* mpEnumValues; // with MetaFlag_EnumMember or MetaFlag_EnumValueList
  MetaFlagName* mpFlagNames;         // with MetaFlag_BitFlagsMember
  // The member type's description getter, run on first use of the type
  // (so a builder never builds its members' types); then the description.
  MetaClassDescription* (*mpGetType)();
  MetaClassDescription* mpType;

  MetaClassDescription* GetMemberType() {
    if (!(mFlags & MetaFlag_TypeResolved)) {
      mpType = mpGetType ? mpGetType() : nullptr;
      mFlags |= MetaFlag_TypeResolved;
    }
    return mpType;
  }
};

// One {id, handler} node of a type's operation list.
struct MetaOperationDescription {
  int32_t mId;
  MetaOperation mpHandler;
  MetaOperationDescription* mpNext;
};

// How generic code makes, copies and destroys objects of a type known only
// by its description (meta/MetaFunctionTable.h has the families). A null
// slot: the type does not offer that service.
struct MetaClassFunctionTable {
  void* (*New)();
  void (*Delete)(void* object);
  void (*Construct)(void* memory);
  void (*CopyConstruct)(void* memory, const void* source);
  void (*Destroy)(void* object);
  // Polymorphic types: rewrites the object pointer to the complete object
  // and the description to the complete object's own.
  void (*CastToConcrete)(void** object, MetaClassDescription** description);
};

// One entry of a type's member-wise serialise plan, ended by {null, null}.
struct MetaSerializePlanEntry {
  MetaOperation mpHandler;
  MetaMemberDescription* mpMember;
};

// The description of one reflected type. Static descriptions are
// constant-initialised (zero), filled by their getter on first use and
// linked at the front of the registry, one global list that lookups reorder
// move-to-front. Everything here runs on the main thread.
struct MetaClassDescription {
  const char* mpFileExtension = nullptr; // resource types: "scene", "d3dtx" ...
  const char* mpRawTypeName = nullptr;   // the compiler-style name (core/TypeName.h)
  uint64_t mTypeHash = 0;                // Symbol of the normalised name
  uint32_t mFlags = 0;
  uint32_t mInstanceSize = 0;
  SerializedVersionInfo* mpVersionInfo = nullptr;
  MetaMemberDescription* mpMembers = nullptr;
  MetaOperationDescription* mpOperations = nullptr;
  MetaClassDescription* mpNextDescription = nullptr;
  const MetaClassFunctionTable* mpFunctions = nullptr;
  MetaSerializePlanEntry* mpSerializePlan = nullptr; // from SerializePlanHeap()
  // The registry is doubly linked so move-to-front is constant time once a
  // lookup has found a description; the order is that of mpNextDescription.
  MetaClassDescription* mpPrevDescription = nullptr;

  // Names the description, sets MetaFlag_Initialized and links it at the
  // front of the registry. A getter calls it once.
  void Initialize(const char* rawTypeName);

  // The raw name without "class ", "struct ", "std::" and spaces.
  String GetTypeName() const;
  Symbol GetTypeSymbol() const;
  bool MatchesHash(uint64_t hash) const { return mTypeHash == hash; }
  static String NormalizeTypeName(const char* rawTypeName);

  // Lookups move the description found to the front of the registry.
  static MetaClassDescription* FindByHash(uint64_t hash);
  static MetaClassDescription* FindBySymbol(Symbol symbol) { return FindByHash(symbol.GetCRC()); }
  // Compares extensions without case; sound-file extensions not described
  // otherwise fall back to "SoundData".
  static MetaClassDescription* FindByExtension(const char* extension);
  static MetaClassDescription* GetFirstDescription();

  // The first direct member with exactly this name (bases not searched).
  MetaMemberDescription* FindMember(const String& name);
  // The address of object's base-class sub-object of type base (depth first,
  // first base first), object itself for this type, or null.
  void* CastToBaseClass(void* object, MetaClassDescription* base);
  bool IsDerivedFrom(MetaClassDescription* other);

  // The function table; each does nothing (New answers null) when the table
  // or its slot is missing, and Delete and Destroy ignore a null object.
  void* New();
  void Delete(void* object);
  void Construct(void* memory);
  void CopyConstruct(void* memory, const void* source);
  void Destroy(void* object);
  void CastToConcrete(void** object, MetaClassDescription** description);

  // Pushes node at the front of the operation list unless a node with its
  // id is already there (which then stays in force).
  void InstallOperation(MetaOperationDescription* node);
  // The handler of id (may be null), its node moved to the front; null when
  // the type has no node for id.
  MetaOperation GetOperation(int id);

  // Legacy type names inside a name replaced by their current ones (each
  // pair's first occurrence, pairs in table order), and the reverse.
  static String UpdateLegacyTypeName(const String& name);
  static String RestoreLegacyTypeName(const String& name);

  // The type's version record, built on first use through operation 21
  // and kept until Cleanup.
  SerializedVersionInfo* GetSerializedVersionInfo();

  // Releases the version record, and member and value records: heap-made
  // ones are freed, static ones zero-filled.
  void Cleanup();
  // Engine shutdown, last: every description cleaned up; heap-made ones
  // freed, static ones zero-filled, so their getters fill them again; the
  // registry emptied and the serialise plans' heap freed.
  static void ShutdownAll();

  // Descriptions made with new come from the size-class pool that fits.
  static void* operator new(size_t n);
  static void operator delete(void* p);
  static void* operator new(size_t, void* place) { return place; }
};
