#pragma once
// The descriptions of the reflected containers and their meta operations.
// meta/MetaTypes.h includes this header, so every getter of a container
// type sees the builders below.
//
// One pattern per container kind, made for each instance:
//  - DCArray<T>: MetaFlag_Container; members "Baseclass_ContainerInterface",
//    "mSize", "mCapacity"; Serialize, ObjectState and Equivalence made for
//    the element type, and the container text operations.
//  - Map<K,V,Less>: MetaFlag_Container; the base member; Serialize,
//    ObjectState, Equivalence.
//  - Set<T,Less>: MetaFlag_Container; the base member; Serialize.
//  - Deque<T>: MetaFlag_Container; the base member.
//  - DArray<T>: members "mSize", "mCapacity"; Serialize, ObjectState.
//  - List<T>: Serialize, ObjectState.
//  - SArray<T,N>: Serialize (the N elements, no count).
// Elements, keys and values go through their own types' operations (the
// default of meta/MetaDefaultOperations.h when a type has none), looked up
// once per call. A count read from a stream is checked against the bytes
// left before anything is reserved (MetaStream::CheckCount).
#include "core/ContainerInterface.h"
#include "core/DefaultElement.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

template <class T>
class DCArray;
template <class T>
class DArray;
template <class K, class V, class Less>
class Map;
template <class T, class Less>
class Set;
template <class T>
class List;
template <class T>
class Deque;
template <class T, int N>
class SArray;

template <>
struct MetaTypeName<ContainerInterface> {
  static constexpr TypeNameText value{"class ContainerInterface"};
};

// ContainerInterface's own description: no New, and the container
// operations that reach any container through its base member:
// AttachScriptObject (18) and DetachScriptObject (19) do nothing;
// CollectTyped (28) runs over the elements; ObjectState (15) folds the
// first 4 bytes of every element (fewer for smaller elements).
template <>
struct MetaClassBuilder<ContainerInterface> {
  static void Build(MetaClassDescription& description);
};

// The fewest bytes a value of the type takes in the stream (0 when it may
// take none, or when the type's Serialize is not one this layer knows).
// Counts of stored elements are checked against it, so a list of elements
// that take nothing cannot claim millions of them in a few bytes.
uint32_t MetaMinSerializedBytes(MetaClassDescription* type, const MetaStream& stream);
// False when the type, or a member on the way, has a Serialize whose
// smallest form no one declared (it then counts as 0 bytes).
bool MetaMinSerializedBytesKnown(MetaClassDescription* type, const MetaStream& stream);
// The owner of a Serialize handler declares its smallest stored form when
// it installs it: bytes of its own, plus the type's members member-wise
// when it writes those too.
void MetaDeclareMinSerializedBytes(MetaOperation serialize, uint32_t bytes, bool plusMembers = false);

// The text operations every DCArray shares: FromString empties an unkeyed
// container (a keyed one stays) and reads nothing; ToString leaves the text
// as it was. Both answer done.
int ContainerFromString(ContainerInterface* container);
int ContainerToString(ContainerInterface* container);

namespace meta_container {

template <class E>
MetaClassDescription* ElementType() {
  return MetaDescriptionOf<typename MetaElementType<E>::type>::Get();
}

inline MetaOperation Find(MetaClassDescription* type, int id, MetaOperation fallback) {
  MetaOperation handler = type->GetOperation(id);
  return handler ? handler : fallback;
}

inline MetaStream& Stream(void* userData) { return *static_cast<MetaStream*>(userData); }

// Reads an element count for items of the given type: 0 for nothing to
// read; -1 when the stream cannot hold that many (its error flag is set).
// Items that may take no bytes are bounded by their memory instead: at most
// kMaxEmptyElementBytes of them (and MetaStream::kMaxZeroSizeElements).
inline constexpr uint64_t kMaxEmptyElementBytes = uint64_t(64) << 20;
int32_t ReadCount(MetaStream& stream, MetaClassDescription* itemType, MetaClassDescription* secondType = nullptr);
void WriteCount(MetaStream& stream, size_t count);

// Node and member records for one description, filled by its builder.
void SetUpContainerBase(MetaClassDescription& d, MetaMemberDescription& base, int32_t offset);
void InstallNode(MetaClassDescription& d, MetaOperationDescription& node, int id, MetaOperation handler);
void SetUpCountMembers(MetaClassDescription& d, MetaMemberDescription& size, MetaMemberDescription& capacity,
                       int32_t sizeOffset, int32_t capacityOffset);

template <class C>
int32_t BaseOffset(C& probe) {
  return int32_t(reinterpret_cast<char*>(static_cast<ContainerInterface*>(&probe)) - reinterpret_cast<char*>(&probe));
}

// Serialize of an element run in write mode, and ObjectState of one.
template <class It>
int SerializeRun(It first, It last, MetaClassDescription* type, MetaOperation op, void* stream) {
  int result = eMetaOpDone;
  for (; first != last; ++first)
    if (op(const_cast<void*>(static_cast<const void*>(&*first)), type, nullptr, stream) == eMetaOpFailed)
      result = eMetaOpFailed;
  return result;
}

// DCArray<T> and DArray<T>: the count, then the elements. Reading makes
// room at once for all n, up to kReadAheadBytes of them, and past that
// grows as elements are read, so elements larger in memory than in the
// stream cost memory only as they arrive (existing elements stay in
// front); DCArray makes a default element before reading into it, DArray
// reads into zeroed bytes. Elements whose Serialize is a scalar's own move
// all at once.
inline constexpr size_t kReadAheadBytes = size_t(1) << 20;

template <class Array, class T, bool kMakesElements>
int ArraySerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  Array& a = *static_cast<Array*>(object);
  MetaStream& stream = Stream(userData);
  MetaClassDescription* type = ElementType<T>();
  const MetaOperation op = Find(type, eMetaOperation_Serialize, MetaOperation_Serialize);
  bool bulk = false;
  if constexpr (kIsRawScalar<T>) bulk = op == &IntrinsicSerialize<T>;
  if (stream.IsWriting()) {
    WriteCount(stream, size_t(a.mSize));
    if (bulk) {
      stream.WriteBytes(a.mpStorage, uint32_t(size_t(a.mSize) * sizeof(T)));
      return eMetaOpDone;
    }
    return SerializeRun(a.mpStorage, a.mpStorage + a.mSize, type, op, userData);
  }
  const int32_t n = ReadCount(stream, type);
  if (n <= 0) return n == 0 ? eMetaOpDone : eMetaOpFailed;
  if (int64_t(a.mCapacity) + n > INT32_MAX) {
    stream.SetError();
    return eMetaOpFailed;
  }
  constexpr int32_t kReadAhead = int32_t(std::max<size_t>(kReadAheadBytes / sizeof(T), 1));
  a.GrowTo(a.mCapacity + (bulk ? n : std::min(n, kReadAhead)));
  if (bulk) {
    // What a short stream leaves unread is zero, as default elements are.
    char* place = reinterpret_cast<char*>(a.mpStorage + a.mSize);
    const uint32_t bytes = uint32_t(size_t(n) * sizeof(T));
    const uint32_t got = stream.ReadBytes(place, bytes);
    if (got < bytes) std::memset(place + got, 0, bytes - got);
    a.mSize += n;
    return eMetaOpDone;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (a.mSize == a.mCapacity) {
      if constexpr (kMakesElements) a.GrowTo(a.mCapacity + std::max(4, a.mCapacity));
      else a.GrowTo(a.mCapacity + (a.mCapacity > 0 ? a.mCapacity : 8));
    }
    T* place = a.mpStorage + a.mSize;
    if constexpr (kMakesElements) new (place) T(DefaultElement<T>::Make());
    else std::memset(static_cast<void*>(place), 0, sizeof(T));
    ++a.mSize;
    // The first element that fails ends the read: what follows it in the
    // stream is not where the elements would be.
    if (op(place, type, nullptr, userData) == eMetaOpFailed) return eMetaOpFailed;
  }
  return eMetaOpDone;
}

template <class Array, class T>
int ArrayObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  Array& a = *static_cast<Array*>(object);
  MetaClassDescription* type = ElementType<T>();
  return SerializeRun(a.mpStorage, a.mpStorage + a.mSize, type,
                      Find(type, eMetaOperation_ObjectState, MetaOperation_ObjectState), userData);
}

// Equal sizes and every pair of elements equal by the element type's
// Equivalence, checked in index order up to the first difference.
template <class T>
int DCArrayEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (!record || !record->mpOther) return eMetaOpFailed;
  DCArray<T>& a = *static_cast<DCArray<T>*>(object);
  const DCArray<T>& other = *static_cast<const DCArray<T>*>(record->mpOther);
  record->mbEqual = false;
  if (a.mSize != other.mSize) return eMetaOpDone;
  MetaClassDescription* type = ElementType<T>();
  const MetaOperation op = Find(type, eMetaOperation_Equivalence, MetaOperation_Equivalence);
  for (int32_t i = 0; i < a.mSize; ++i) {
    EquivalenceRecord pair{false, &other.mpStorage[i]};
    op(&a.mpStorage[i], type, nullptr, &pair);
    if (!pair.mbEqual) return eMetaOpDone;
  }
  record->mbEqual = true;
  return eMetaOpDone;
}

template <class T>
int DCArrayFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  GetMetaClassDescription<ContainerInterface>();
  return ContainerFromString(static_cast<DCArray<T>*>(object));
}

template <class T>
int DCArrayToString(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  GetMetaClassDescription<ContainerInterface>();
  return ContainerToString(static_cast<DCArray<T>*>(object));
}

// Map<K,V>: the count, then every entry in key order as key then value.
// Reading makes an empty key, reads it, finds or inserts its entry and
// reads the value into it.
template <class K, class V, class Less>
int MapSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& map = *static_cast<Map<K, V, Less>*>(object);
  MetaStream& stream = Stream(userData);
  MetaClassDescription* keyType = ElementType<K>();
  MetaClassDescription* valueType = ElementType<V>();
  const MetaOperation keyOp = Find(keyType, eMetaOperation_Serialize, MetaOperation_Serialize);
  const MetaOperation valueOp = Find(valueType, eMetaOperation_Serialize, MetaOperation_Serialize);
  int result = eMetaOpDone;
  if (stream.IsWriting()) {
    WriteCount(stream, map.size());
    for (auto& [key, value] : map) {
      if (keyOp(const_cast<K*>(&key), keyType, nullptr, userData) == eMetaOpFailed) result = eMetaOpFailed;
      if (valueOp(&value, valueType, nullptr, userData) == eMetaOpFailed) result = eMetaOpFailed;
    }
    return result;
  }
  const int32_t n = ReadCount(stream, keyType, valueType);
  if (n <= 0) return n == 0 ? eMetaOpDone : eMetaOpFailed;
  for (int32_t i = 0; i < n; ++i) {
    K key{};
    if (keyOp(&key, keyType, nullptr, userData) == eMetaOpFailed) return eMetaOpFailed;
    V& value = map.try_emplace(key).first->second;
    if (valueOp(&value, valueType, nullptr, userData) == eMetaOpFailed) return eMetaOpFailed;
  }
  return eMetaOpDone;
}

template <class K, class V, class Less>
int MapObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& map = *static_cast<Map<K, V, Less>*>(object);
  MetaClassDescription* keyType = ElementType<K>();
  MetaClassDescription* valueType = ElementType<V>();
  const MetaOperation keyOp = Find(keyType, eMetaOperation_ObjectState, MetaOperation_ObjectState);
  const MetaOperation valueOp = Find(valueType, eMetaOperation_ObjectState, MetaOperation_ObjectState);
  int result = eMetaOpDone;
  for (auto& [key, value] : map) {
    if (keyOp(const_cast<K*>(&key), keyType, nullptr, userData) == eMetaOpFailed) result = eMetaOpFailed;
    if (valueOp(&value, valueType, nullptr, userData) == eMetaOpFailed) result = eMetaOpFailed;
  }
  return result;
}

template <class K, class V, class Less>
int MapEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (!record || !record->mpOther) return eMetaOpFailed;
  auto& map = *static_cast<Map<K, V, Less>*>(object);
  const auto& other = *static_cast<const Map<K, V, Less>*>(record->mpOther);
  record->mbEqual = false;
  if (map.size() != other.size()) return eMetaOpDone;
  MetaClassDescription* keyType = ElementType<K>();
  MetaClassDescription* valueType = ElementType<V>();
  const MetaOperation keyOp = Find(keyType, eMetaOperation_Equivalence, MetaOperation_Equivalence);
  const MetaOperation valueOp = Find(valueType, eMetaOperation_Equivalence, MetaOperation_Equivalence);
  auto o = other.begin();
  for (auto& [key, value] : map) {
    EquivalenceRecord keys{false, &o->first};
    keyOp(const_cast<K*>(&key), keyType, nullptr, &keys);
    if (!keys.mbEqual) return eMetaOpDone;
    EquivalenceRecord values{false, &o->second};
    valueOp(&value, valueType, nullptr, &values);
    if (!values.mbEqual) return eMetaOpDone;
    ++o;
  }
  record->mbEqual = true;
  return eMetaOpDone;
}

// Set<T>: the count, then each element in order; reading makes an empty
// element, reads it and inserts it.
template <class T, class Less>
int SetSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& set = *static_cast<Set<T, Less>*>(object);
  MetaStream& stream = Stream(userData);
  MetaClassDescription* type = ElementType<T>();
  const MetaOperation op = Find(type, eMetaOperation_Serialize, MetaOperation_Serialize);
  if (stream.IsWriting()) {
    WriteCount(stream, set.size());
    return SerializeRun(set.begin(), set.end(), type, op, userData);
  }
  const int32_t n = ReadCount(stream, type);
  if (n <= 0) return n == 0 ? eMetaOpDone : eMetaOpFailed;
  for (int32_t i = 0; i < n; ++i) {
    T element{};
    if (op(&element, type, nullptr, userData) == eMetaOpFailed) return eMetaOpFailed;
    set.insert(static_cast<T&&>(element));
  }
  return eMetaOpDone;
}

// List<T>: the count, then each element; reading appends a default element
// and reads into it.
template <class T>
int ListSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& list = *static_cast<List<T>*>(object);
  MetaStream& stream = Stream(userData);
  MetaClassDescription* type = ElementType<T>();
  const MetaOperation op = Find(type, eMetaOperation_Serialize, MetaOperation_Serialize);
  if (stream.IsWriting()) {
    WriteCount(stream, list.size());
    return SerializeRun(list.begin(), list.end(), type, op, userData);
  }
  const int32_t n = ReadCount(stream, type);
  if (n <= 0) return n == 0 ? eMetaOpDone : eMetaOpFailed;
  for (int32_t i = 0; i < n; ++i) {
    list.emplace_back();
    if (op(&list.back(), type, nullptr, userData) == eMetaOpFailed) return eMetaOpFailed;
  }
  return eMetaOpDone;
}

template <class T>
int ListObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& list = *static_cast<List<T>*>(object);
  MetaClassDescription* type = ElementType<T>();
  return SerializeRun(list.begin(), list.end(), type, Find(type, eMetaOperation_ObjectState, MetaOperation_ObjectState),
                      userData);
}

// SArray<T,N>: the N elements, no count, in both directions.
template <class T, int N>
int SArraySerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& a = *static_cast<SArray<T, N>*>(object);
  MetaClassDescription* type = ElementType<T>();
  const MetaOperation op = Find(type, eMetaOperation_Serialize, MetaOperation_Serialize);
  if (Stream(userData).IsWriting()) return SerializeRun(a.begin(), a.end(), type, op, userData);
  for (T& element : a)
    if (op(&element, type, nullptr, userData) == eMetaOpFailed) return eMetaOpFailed;
  return eMetaOpDone;
}

} // namespace meta_container

template <class T>
struct MetaClassBuilder<DCArray<T>> {
  static void Build(MetaClassDescription& d) {
    using namespace meta_container;
    static constinit MetaMemberDescription sBase{}, sSize{}, sCapacity{};
    static constinit MetaOperationDescription sOps[5]{};
    DCArray<T> probe;
    SetUpContainerBase(d, sBase, BaseOffset(probe));
    InstallNode(d, sOps[0], eMetaOperation_Serialize, ArraySerialize<DCArray<T>, T, true>);
    InstallNode(d, sOps[1], eMetaOperation_ObjectState, ArrayObjectState<DCArray<T>, T>);
    InstallNode(d, sOps[2], eMetaOperation_Equivalence, DCArrayEquivalence<T>);
    InstallNode(d, sOps[3], eMetaOperation_FromString, DCArrayFromString<T>);
    InstallNode(d, sOps[4], eMetaOperation_ToString, DCArrayToString<T>);
    const char* base = reinterpret_cast<const char*>(&probe);
    SetUpCountMembers(d, sSize, sCapacity, int32_t(reinterpret_cast<const char*>(&probe.mSize) - base),
                      int32_t(reinterpret_cast<const char*>(&probe.mCapacity) - base));
  }
};

template <class T>
struct MetaClassBuilder<DArray<T>> {
  static void Build(MetaClassDescription& d) {
    using namespace meta_container;
    static constinit MetaMemberDescription sSize{}, sCapacity{};
    static constinit MetaOperationDescription sOps[2]{};
    InstallNode(d, sOps[0], eMetaOperation_Serialize, ArraySerialize<DArray<T>, T, false>);
    MetaDeclareMinSerializedBytes(ArraySerialize<DArray<T>, T, false>, 4);
    InstallNode(d, sOps[1], eMetaOperation_ObjectState, ArrayObjectState<DArray<T>, T>);
    DArray<T> probe;
    const char* base = reinterpret_cast<const char*>(&probe);
    SetUpCountMembers(d, sSize, sCapacity, int32_t(reinterpret_cast<const char*>(&probe.mSize) - base),
                      int32_t(reinterpret_cast<const char*>(&probe.mCapacity) - base));
  }
};

template <class K, class V, class Less>
struct MetaClassBuilder<Map<K, V, Less>> {
  static void Build(MetaClassDescription& d) {
    using namespace meta_container;
    static constinit MetaMemberDescription sBase{};
    static constinit MetaOperationDescription sOps[3]{};
    Map<K, V, Less> probe;
    SetUpContainerBase(d, sBase, BaseOffset(probe));
    InstallNode(d, sOps[0], eMetaOperation_Serialize, MapSerialize<K, V, Less>);
    InstallNode(d, sOps[1], eMetaOperation_ObjectState, MapObjectState<K, V, Less>);
    InstallNode(d, sOps[2], eMetaOperation_Equivalence, MapEquivalence<K, V, Less>);
  }
};

template <class T, class Less>
struct MetaClassBuilder<Set<T, Less>> {
  static void Build(MetaClassDescription& d) {
    using namespace meta_container;
    static constinit MetaMemberDescription sBase{};
    static constinit MetaOperationDescription sOps[1]{};
    Set<T, Less> probe;
    SetUpContainerBase(d, sBase, BaseOffset(probe));
    InstallNode(d, sOps[0], eMetaOperation_Serialize, SetSerialize<T, Less>);
  }
};

template <class T>
struct MetaClassBuilder<Deque<T>> {
  static void Build(MetaClassDescription& d) {
    static constinit MetaMemberDescription sBase{};
    Deque<T> probe;
    meta_container::SetUpContainerBase(d, sBase, meta_container::BaseOffset(probe));
  }
};

template <class T>
struct MetaClassBuilder<List<T>> {
  static void Build(MetaClassDescription& d) {
    using namespace meta_container;
    static constinit MetaOperationDescription sOps[2]{};
    InstallNode(d, sOps[0], eMetaOperation_Serialize, ListSerialize<T>);
    MetaDeclareMinSerializedBytes(ListSerialize<T>, 4);
    InstallNode(d, sOps[1], eMetaOperation_ObjectState, ListObjectState<T>);
  }
};

template <class T, int N>
struct MetaClassBuilder<SArray<T, N>> {
  static void Build(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOp{};
    meta_container::InstallNode(d, sOp, eMetaOperation_Serialize, meta_container::SArraySerialize<T, N>);
    // No count; its elements' own smallest form is not looked at here.
    MetaDeclareMinSerializedBytes(meta_container::SArraySerialize<T, N>, 0);
  }
};
