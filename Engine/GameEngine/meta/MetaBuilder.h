#pragma once
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaTypes.h"

#include <cstddef>
#include <cstdint>

// Helpers of type builders (T::InitMetaClassDescription). A builder keeps
// its member, value-name and operation records in constant-initialised
// statics and fills them every time it runs (again after ShutdownAll), so
// registering a type allocates nothing.

struct MetaMemberRow {
  const char* mpName;
  int32_t mOffset;
  MetaClassDescription* (*mpGetType)();
  uint32_t mFlags = 0;
  MetaEnumDescription* mpEnumValues = nullptr;
};

// Descriptions locate the members of polymorphic and other
// non-standard-layout hosts with offsetof too: the standard leaves that
// conditionally-supported, g++ supports it and places such members as in any
// plain record. This is the engine's one waiver of -Winvalid-offsetof. g++ 12
// cannot scope a diagnostic pragma inside a macro's expression (_Pragma
// there breaks the parse), so it holds from here to the end of every file
// that includes this header.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// A member of Host by its name (the name is the file format: spell it as
// the member is spelt).
#define META_MEMBER(Host, Name, ...)                                                                                 \
  MetaMemberRow {                                                                                                    \
#Name, int32_t(offsetof(Host, Name)), GetMetaClassDescription < decltype(Host::Name)> __VA_OPT__(, ) __VA_ARGS__ \
  }

// Fills records with the members in order and makes them the description's
// member list.
template <size_t N>
void SetMetaMembers(MetaClassDescription& d, MetaMemberDescription (&records)[N], const MetaMemberRow (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const MetaMemberRow& s = rows[i];
    records[i] = {s.mpName,       s.mOffset, s.mFlags,    &d,     i + 1 < N ? &records[i + 1] : nullptr,
                  s.mpEnumValues, nullptr,   s.mpGetType, nullptr};
  }
  d.mpMembers = &records[0];
}

// Links value records into a member's value list in the order given
// (builders list the last declared value first).
struct MetaEnumRow {
  const char* mpName;
  int32_t mValue;
};
template <size_t N>
MetaEnumDescription* SetMetaEnumValues(MetaEnumDescription (&records)[N], const MetaEnumRow (&rows)[N]) {
  for (size_t i = 0; i < N; ++i)
    records[i] = {rows[i].mpName, 0, rows[i].mValue, i + 1 < N ? &records[i + 1] : nullptr};
  return &records[0];
}

struct MetaOperationRow {
  int mId;
  MetaOperation mpHandler;
};

// Installs the operations in the order given, each at the front of the
// list (so the list ends up in the reverse order).
template <size_t N>
void InstallMetaOperations(MetaClassDescription& d, MetaOperationDescription (&nodes)[N],
                           const MetaOperationRow (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    nodes[i].mId = rows[i].mId;
    nodes[i].mpHandler = rows[i].mpHandler;
    d.InstallOperation(&nodes[i]);
  }
}

// Ids without a name: no engine code performs them, but several small
// types install nodes for them that answer done (MetaOperation_AnswerDone).
inline constexpr int kMetaOperation4 = 4;
inline constexpr int kMetaOperation34 = 34;
inline constexpr int kMetaOperation46 = 46;

// Answers done and does nothing.
inline int MetaOperation_AnswerDone(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpDone; }

// The handler a subsystem installs in its place until it builds its own:
// answers as the id's default does, and failed where the id has none.
template <int Id>
int MetaOperation_AsDefault(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  const MetaOperation handler = GetDefaultMetaOperation(Id);
  if (handler == GetDefaultMetaOperation(-1)) return eMetaOpFailed;
  return handler(object, type, member, userData);
}

// Where Base lies in an Object (made on the stack to ask; an abstract
// class asks through a concrete one derived from it at the same place).
template <class Object, class Base>
int32_t MetaBaseOffset() {
  Object probe;
  return int32_t(reinterpret_cast<char*>(static_cast<Base*>(&probe)) - reinterpret_cast<char*>(&probe));
}

// The member row of a Host's Base part, named as the caller spells it
// ("Baseclass_" + the base's name), at the place the part lies in a Host.
// An abstract Host is asked through a Probe, a concrete class derived from
// it.
template <class Host, class Base, class Probe = Host>
MetaMemberRow MetaBaseMember(const char* name) {
  const int32_t offset = MetaBaseOffset<Probe, Base>() - MetaBaseOffset<Probe, Host>();
  return MetaMemberRow{name, offset, GetMetaClassDescription<Base>, MetaFlag_BaseSubobject};
}
