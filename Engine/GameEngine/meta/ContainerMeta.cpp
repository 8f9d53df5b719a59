/*
 * Holds the non-template half of the container meta layer: ContainerInterface's own operations,
 * which reach any container's elements through its iterator, and an estimate of the fewest stream
 * bytes a type takes. ReadCount checks each count read from a stream against that estimate before
 * a container reserves room for it. MinBytes recurses through member lists and falls back on
 * minimums that the owners of Serialize handlers register, under a mutex, with
 * MetaDeclareMinSerializedBytes. The meta_container helpers fill the static records each container
 * builder owns: the base member, the operation nodes and the count members.
 */
#include "meta/ContainerMeta.h"

#include "core/Checksum.h"
#include "meta/CoreTypeMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/StringMeta.h"

#include <mutex>
#include <vector>

namespace {

ContainerInterface& AsContainer(void* object) { return *static_cast<ContainerInterface*>(object); }

// Each element goes to its element type's CollectTyped, or to the default one when the type has
// none. The element type is asked for again on every pass. An empty container or a null iterator
// does nothing.
int ContainerCollectTyped(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  ContainerInterface& c = AsContainer(object);
  if (c.GetSize() <= 0) return eMetaOpDone;
  void* it = c.CreateIterator();
  if (!it) return eMetaOpDone;
  do {
    MetaClassDescription* type = c.GetElementDescription();
    MetaOperation op = meta_container::Find(type, eMetaOperation_CollectTyped, MetaOperation_CollectTyped);
    op(c.GetIteratorElement(it), type, nullptr, userData);
  } while (c.AdvanceIterator(it));
  return eMetaOpDone;
}

// Only the first bytes of each element count, whatever its type: 4, or the
// whole element when it is smaller.
int ContainerObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  ContainerInterface& c = AsContainer(object);
  auto* record = static_cast<ObjectStateRecord*>(userData);
  if (!record || c.GetSize() <= 0) return eMetaOpDone;
  MetaClassDescription* type = c.GetElementDescription();
  // The width is fixed before the loop. For example, 2-byte elements give min(4, 2) = 2 and
  // 12-byte elements give 4. A null element description counts as 4 bytes wide.
  const size_t width = std::min<size_t>(4, type ? type->mInstanceSize : 4);
  void* it = c.CreateIterator();
  if (!it) return eMetaOpDone;
  do {
    record->mCrc = Crc32Update(record->mCrc, c.GetIteratorElement(it), width);
  } while (c.AdvanceIterator(it));
  return eMetaOpDone;
}

// Serialize handlers whose smallest stream form is known here.
bool KnownMinimumBytes(MetaOperation op, uint32_t& bytes) {
  struct Row {
    MetaOperation mOp;
    uint32_t mBytes;
  };
  // Rows are matched by handler address. AnswerDone writes nothing, so its row is 0.
  static const Row kRows[] = {
      {IntrinsicSerialize<char>, 1},     {IntrinsicSerialize<unsigned char>, 1},
      {IntrinsicSerialize<short>, 2},    {IntrinsicSerialize<unsigned short>, 2},
      {IntrinsicSerialize<int>, 4},      {IntrinsicSerialize<unsigned int>, 4},
      {IntrinsicSerialize<Long32>, 4},   {IntrinsicSerialize<ULong32>, 4},
      {IntrinsicSerialize<float>, 4},    {IntrinsicSerialize<double>, 8},
      {IntrinsicSerialize<uint64_t>, 8}, {SerializeBool, 1},
      {SerializeStringValue, 4},         {SerializeVector3, 12},
      {SerializeQuaternion, 16},         {SerializeBinaryBuffer, 4},
      {MetaOperation_AnswerDone, 0},
  };
  for (const Row& r : kRows)
    if (r.mOp == op) {
      bytes = r.mBytes;
      return true;
    }
  return false;
}

struct DeclaredMinimum {
  MetaOperation mOp;
  uint32_t mBytes;
  bool mPlusMembers;
};

// Declared by the handlers' owners as their descriptions are built, which
// may happen on any thread that first asks for one.
struct DeclaredMinimums {
  std::mutex mLock;
  std::vector<DeclaredMinimum> mRows;
};

// This is a function-local static, so it is built on the first call from whichever thread gets
// there first, before any row is read or added.
DeclaredMinimums& Declared() {
  static DeclaredMinimums sDeclared;
  return sDeclared;
}

bool FindDeclared(MetaOperation op, DeclaredMinimum& out) {
  DeclaredMinimums& declared = Declared();
  std::lock_guard<std::mutex> hold(declared.mLock);
  for (const DeclaredMinimum& row : declared.mRows)
    if (row.mOp == op) {
      out = row;
      return true;
    }
  return false;
}

struct MinimumResult {
  uint64_t mBytes = 0;
  bool mbKnown = true;
};

MinimumResult MinBytes(MetaClassDescription* type, const MetaStream& stream, int depth);

// The member-wise default: a block's size word, or the member itself.
MinimumResult MemberWiseBytes(MetaClassDescription* type, const MetaStream& stream, int depth) {
  // Members, or member types, flagged NotSerialized add nothing. On a stream that carries block
  // sizes, a blocked member adds only its 4-byte size word, whatever it holds, so two blocked
  // members give 8. A member whose minimum is unknown adds its 0 and makes the whole total
  // unknown.
  MinimumResult total;
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) {
    if (m->mFlags & MetaFlag_NotSerialized) continue;
    MetaClassDescription* memberType = m->GetMemberType();
    if (!memberType || (memberType->mFlags & MetaFlag_NotSerialized)) continue;
    const bool blocked = !(memberType->mFlags & MetaFlag_NoBlock) && !(m->mFlags & MetaFlag_NoBlock);
    if (blocked && stream.CarriesBlockSizes()) {
      total.mBytes += 4;
      continue;
    }
    const MinimumResult member = MinBytes(memberType, stream, depth + 1);
    total.mBytes += member.mBytes;
    total.mbKnown = total.mbKnown && member.mbKnown;
  }
  return total;
}

MinimumResult MinBytes(MetaClassDescription* type, const MetaStream& stream, int depth) {
  // The depth cap stops recursion through types that reach themselves by way of their members.
  // Past 32 levels, or with no type, the result is 0 bytes and unknown.
  if (!type || depth > 32) return {0, false};
  const MetaOperation op = type->GetOperation(eMetaOperation_Serialize);
  uint32_t bytes = 0;
  if (op && KnownMinimumBytes(op, bytes)) return {bytes, true};
  // A symbol takes 8 bytes and a debug string none, each plus 4 when the stream carries debug
  // strings. So a symbol on such a stream gives 12.
  if (op == SerializeDebugString || op == SerializeSymbol)
    return {uint64_t(op == SerializeSymbol ? 8 : 0) + (stream.CarriesDebugStrings() ? 4 : 0), true};
  // Every container's own Serialize starts with its count.
  if (op && (type->mFlags & MetaFlag_Container)) return {4, true};
  if (type->mFlags & MetaFlag_NotSerialized) return {0, true};
  // Having no handler, the generic Serialize or the default one all mean the type is written
  // member by member.
  if (!op || op == MetaOperation_Serialize || op == MetaOperation_AsDefault<eMetaOperation_Serialize>)
    return MemberWiseBytes(type, stream, depth);
  DeclaredMinimum declared{};
  // A handler that is neither listed above nor declared counts as 0 bytes and is marked unknown.
  if (!FindDeclared(op, declared)) return {0, false};
  MinimumResult result{declared.mBytes, true};
  // For example, a declared 4 with plusMembers, over members totalling 8, gives 12.
  if (declared.mPlusMembers) {
    const MinimumResult members = MemberWiseBytes(type, stream, depth);
    result.mBytes += members.mBytes;
    result.mbKnown = members.mbKnown;
  }
  return result;
}

} // namespace

uint32_t MetaMinSerializedBytes(MetaClassDescription* type, const MetaStream& stream) {
  // The 64-bit total is clamped so it cannot wrap when narrowed to 32 bits. The known flag is
  // dropped here.
  return uint32_t(std::min<uint64_t>(MinBytes(type, stream, 0).mBytes, UINT32_MAX));
}

bool MetaMinSerializedBytesKnown(MetaClassDescription* type, const MetaStream& stream) {
  return MinBytes(type, stream, 0).mbKnown;
}

// Declaring the same handler again replaces its row, so each handler keeps at most one row and the
// last declaration wins.
void MetaDeclareMinSerializedBytes(MetaOperation serialize, uint32_t bytes, bool plusMembers) {
  DeclaredMinimums& declared = Declared();
  std::lock_guard<std::mutex> hold(declared.mLock);
  for (DeclaredMinimum& row : declared.mRows)
    if (row.mOp == serialize) {
      row = {serialize, bytes, plusMembers};
      return;
    }
  declared.mRows.push_back({serialize, bytes, plusMembers});
}

int ContainerFromString(ContainerInterface* container) {
  // A keyed container keeps its entries. Neither text operation reads or writes any text.
  if (!container->IsKeyed()) container->Clear();
  return eMetaOpDone;
}

int ContainerToString(ContainerInterface*) { return eMetaOpDone; }

void MetaClassBuilder<ContainerInterface>::Build(MetaClassDescription& d) {
  // Each operation has one static node, so the description can refer to it for the rest of the
  // program.
  static constinit MetaOperationDescription sOps[4]{};
  meta_container::InstallNode(d, sOps[0], eMetaOperation_AttachScriptObject, MetaOperation_AnswerDone);
  meta_container::InstallNode(d, sOps[1], eMetaOperation_DetachScriptObject, MetaOperation_AnswerDone);
  meta_container::InstallNode(d, sOps[2], eMetaOperation_CollectTyped, ContainerCollectTyped);
  meta_container::InstallNode(d, sOps[3], eMetaOperation_ObjectState, ContainerObjectState);
}

namespace meta_container {

// The count is read as a signed 4-byte value, and zero or negative means there is nothing to read.
// Otherwise the smallest form of one item, plus its paired value for maps, bounds how many items
// CheckCount will allow.
int32_t ReadCount(MetaStream& stream, MetaClassDescription* itemType, MetaClassDescription* secondType) {
  int32_t n = 0;
  stream.ReadBytes(&n, 4);
  if (n <= 0) return 0;
  uint64_t min = MetaMinSerializedBytes(itemType, stream);
  if (secondType) min += MetaMinSerializedBytes(secondType, stream);
  if (min == 0) {
    // No bytes in the stream bound elements that may take none: what they
    // take in memory does, so a few bytes cannot ask for gigabytes.
    const uint64_t each = uint64_t(itemType->mInstanceSize) + (secondType ? secondType->mInstanceSize : 0);
    // For example, 16-byte elements allow at most 67108864 / 16 = 4194304 of them. A type of size
    // zero divides by 1.
    if (uint64_t(n) > kMaxEmptyElementBytes / std::max<uint64_t>(each, 1)) {
      stream.SetError("more empty elements than memory allows");
      return -1;
    }
  }
  // The per-item minimum is clamped to 32 bits. When CheckCount refuses the count, the result is
  // -1.
  return stream.CheckCount(n, uint32_t(std::min<uint64_t>(min, UINT32_MAX))) ? n : -1;
}

void WriteCount(MetaStream& stream, size_t count) {
  // The count is written as 4 raw bytes, the same form ReadCount reads back.
  const int32_t n = int32_t(count);
  stream.WriteBytes(&n, 4);
}

// Marks d as a container and makes the ContainerInterface base at offset its only member, which is
// how ContainerInterface's operations reach it. Any members already listed are dropped, so this
// has to run before SetUpCountMembers.
void SetUpContainerBase(MetaClassDescription& d, MetaMemberDescription& base, int32_t offset) {
  d.mFlags |= MetaFlag_Container;
  base = {"Baseclass_ContainerInterface",
          offset,
          MetaFlag_BaseSubobject,
          &d,
          nullptr,
          nullptr,
          nullptr,
          GetMetaClassDescription<ContainerInterface>,
          nullptr};
  d.mpMembers = &base;
}

void InstallNode(MetaClassDescription& d, MetaOperationDescription& node, int id, MetaOperation handler) {
  node.mId = id;
  node.mpHandler = handler;
  d.InstallOperation(&node);
}

void SetUpCountMembers(MetaClassDescription& d, MetaMemberDescription& size, MetaMemberDescription& capacity,
                       int32_t sizeOffset, int32_t capacityOffset) {
  size = {"mSize", sizeOffset, 0, &d, &capacity, nullptr, nullptr, GetMetaClassDescription<int>, nullptr};
  capacity = {"mCapacity", capacityOffset, 0, &d, nullptr, nullptr, nullptr, GetMetaClassDescription<int>, nullptr};
  // Size is linked to capacity through its next field, and the pair is appended at the end of the
  // member list, after the base member when there is one.
  MetaMemberDescription** tail = &d.mpMembers;
  while (*tail) tail = &(*tail)->mpNext;
  *tail = &size;
}

} // namespace meta_container
